/* SLOTDUEL_API marks what the shared library exports: everything else in it
   is hidden. In a static library the mark does nothing; Windows builds have
   only the static one. */
#ifndef SLOTDUEL_EXPORT_H
#define SLOTDUEL_EXPORT_H

#if defined(__GNUC__) && !defined(_WIN32)
#define SLOTDUEL_API __attribute__((visibility("default")))
#else
#define SLOTDUEL_API
#endif

#endif
