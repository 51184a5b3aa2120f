# Installs the build into a scratch prefix and checks that every file a desktop
# needs is in its standard place. Run with -DBUILD=<build dir> -DPREFIX=<scratch>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
        bin/brevaro
        bin/brevaro-convert
        bin/brevaro-convert-print
        share/brevaro/Help.html
        share/applications/brevaro.desktop
        share/icons/hicolor/scalable/apps/brevaro.svg)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
