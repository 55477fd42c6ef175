# find_package(Zyvel): the static libraries' targets, Zyvel::zyvel and the Zyvel::platform it
# links, after the system libraries they link are found again by the target names they were built
# with. The search runs inside a function, so the variables the find modules and pkg-config set
# (JPEG_LIBRARIES, Threads_FOUND, ...) stay in it and the caller's own keep their values; the
# pkg-config prefixes are the package's own (ZYVEL_DEP_*), so its cache entries name nothing a
# caller may use.
function(zyvel_find_dependencies)
  set(missing "")
  find_package(Threads QUIET)
  if(NOT Threads_FOUND)
    list(APPEND missing "Threads")
  endif()
  find_package(JPEG QUIET)
  if(NOT JPEG_FOUND)
    list(APPEND missing "JPEG")
  endif()
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    list(APPEND missing "pkg-config")
  else()
    foreach(dependency "SDL2 sdl2" "FREETYPE freetype2" "FONTCONFIG fontconfig" "MPG123 libmpg123" "PNG libpng"
                       "ZLIB zlib" "OGG ogg" "VORBIS vorbis vorbisfile" "THEORA theora")
      separate_arguments(dependency)
      list(POP_FRONT dependency name)
      pkg_check_modules(ZYVEL_DEP_${name} QUIET IMPORTED_TARGET ${dependency})
      if(NOT ZYVEL_DEP_${name}_FOUND)
        list(APPEND missing ${dependency})
      endif()
    endforeach()
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    set(Zyvel_NOT_FOUND_MESSAGE "Zyvel needs libraries that were not found: ${missing}" PARENT_SCOPE)
  endif()
endfunction()

unset(Zyvel_NOT_FOUND_MESSAGE)
zyvel_find_dependencies()
if(DEFINED Zyvel_NOT_FOUND_MESSAGE)
  set(Zyvel_FOUND FALSE)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ZyvelTargets.cmake)
