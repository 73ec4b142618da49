/*
 * Defines a namespace-wide Settings object that starts from the struct's member defaults.
 */
#include "common/settings.h"

namespace slotduel {

Settings settings;
double turn_time_left = turn_time_limit;

}  // namespace slotduel
