# velmo_face_library(NAME MODULE SOURCE): a library that one of the faces
# needs (libsndfile for the converter, alsa-lib for the ALSA plugin), found
# through pkg-config's MODULE as the imported target PkgConfig::NAME.  In a
# cross build pkg-config reads the target's .pc files only
# (cmake/cross-linux.cmake).  NAME_USABLE is true when the C program SOURCE
# compiles and links with it for this target: a library described for
# another architecture would otherwise only fail later, at link time, and
# the face is left out instead.  NAME_* also holds pkg-config's variables
# (NAME_LIBDIR, NAME_PREFIX, ...).
include(CheckCSourceCompiles)
function(velmo_face_library name module source)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(${name} QUIET IMPORTED_TARGET GLOBAL ${module})
    endif()
    if(${name}_FOUND)
        set(CMAKE_REQUIRED_LIBRARIES PkgConfig::${name})
        set(CMAKE_REQUIRED_QUIET ON)
        if(NOT ${name}_LINKS)
            unset(${name}_LINKS CACHE)  # a failure is not kept: try again
        endif()
        check_c_source_compiles("${source}" ${name}_LINKS)
    endif()
    set(${name}_USABLE ${${name}_LINKS} PARENT_SCOPE)
    foreach(var LIBDIR PREFIX)
        set(${name}_${var} ${${name}_${var}} PARENT_SCOPE)
    endforeach()
endfunction()
