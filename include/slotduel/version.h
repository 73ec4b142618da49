/* The library's version. The macros say which header a program was compiled
   against; slotduel_version() says which library it runs with, so that a
   program linked against a shared library can check the two agree:

     if (slotduel_version() / 10000 != SLOTDUEL_VERSION_MAJOR) ...

   The build reads its version from here: this is the only place it is
   written. */
#ifndef SLOTDUEL_VERSION_H
#define SLOTDUEL_VERSION_H

#include "slotduel/export.h"

#define SLOTDUEL_VERSION_MAJOR 1
#define SLOTDUEL_VERSION_MINOR 0
#define SLOTDUEL_VERSION_PATCH 0
/* One number that grows with each release: 10000 * major + 100 * minor + patch. */
#define SLOTDUEL_VERSION \
  (SLOTDUEL_VERSION_MAJOR * 10000 + SLOTDUEL_VERSION_MINOR * 100 + SLOTDUEL_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* The SLOTDUEL_VERSION of the library itself. */
SLOTDUEL_API int slotduel_version(void);

#ifdef __cplusplus
}
#endif

#endif
