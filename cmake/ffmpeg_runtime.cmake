# FFmpeg's libraries are loaded when the first file of their kinds is opened
# (platform/sound/ffmpeg_library.cpp), so the programs link none of them: only their headers are
# used at build time. This finds, for each of them, the soname to load (the one the linker
# would have recorded: the SONAME of the library pkg-config names) and, where dpkg knows the
# library, the Debian package that holds it, which the package must then depend on by name
# (dpkg-shlibdeps sees no link to it), from the version of the installed one's release on:
# the structures the code reads are laid out as in the headers of that release.
#     ffmpeg_runtime(MODULES AVFORMAT AVCODEC AVUTIL)
# sets RAVU_<MODULE>_SONAME for each, and RAVU_FFMPEG_PACKAGES ("libavformat59 (>= 7:5.1), ...").
function(ffmpeg_runtime)
    cmake_parse_arguments(PARSE_ARGV 0 RUNTIME "" "" MODULES)
    find_program(DPKG_QUERY dpkg-query)
    set(packages)
    foreach(module ${RUNTIME_MODULES})
        find_library(library_${module} NAMES ${${module}_LIBRARIES} HINTS ${${module}_LIBRARY_DIRS} NO_CACHE REQUIRED)
        get_filename_component(file ${library_${module}} REALPATH)
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE headers ERROR_QUIET)
        if(NOT headers MATCHES "SONAME +([^\n ]+)")
            message(FATAL_ERROR "${file} tells no soname (objdump -p)")
        endif()
        set(soname ${CMAKE_MATCH_1})
        set(RAVU_${module}_SONAME ${soname} PARENT_SCOPE)
        if(DPKG_QUERY)
            execute_process(COMMAND ${DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
            if(NOT failed AND owner MATCHES "^([^:, ]+)")
                set(package ${CMAKE_MATCH_1})
                execute_process(COMMAND ${DPKG_QUERY} -W -f=\${Version} ${package} OUTPUT_VARIABLE version ERROR_QUIET)
                if(version MATCHES "^([0-9]+:)?[0-9]+\\.[0-9]+")
                    string(APPEND package " (>= ${CMAKE_MATCH_0})")
                endif()
                list(APPEND packages "${package}")
            endif()
        endif()
        message(STATUS "${module}: loaded at run time as ${soname}")
    endforeach()
    list(JOIN packages ", " packages)
    set(RAVU_FFMPEG_PACKAGES "${packages}" PARENT_SCOPE)
endfunction()
