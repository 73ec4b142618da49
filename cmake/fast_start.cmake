# Executables started once per game (the arena's and the ladder's game
# processes): a static executable starts in about a third of the time (no
# dynamic relocation of the C++ library). Static and position-independent,
# with the table that lets the unwinder find a function's frame by binary
# search: a plain static executable has the unwinder sort every frame
# description at a process's first exception, and every game throws one (a
# player that leaves), some 1.5 ms a game here. Debian's i386 toolchain links
# no working static-pie (the result still names the shared C library): there
# the plain static form stays. Sanitizer builds need the dynamic runtime.
function(link_for_fast_start target)
  if(SLOTDUEL_SANITIZE OR SLOTDUEL_TSAN)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -static-pie -Wl,--eh-frame-hdr)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
