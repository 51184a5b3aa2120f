# Installs the build into a scratch prefix and checks that every file a desktop
# needs is in its standard place. Run with -DBUILD=<build dir> -DPREFIX=<scratch>
# -DAPP_ID=<the desktop's name for the program> -DLIBDIR=<CMAKE_INSTALL_LIBDIR>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(paths
    bin/brevaro
    bin/brevaro-convert
    bin/brevaro-convert-print
    ${LIBDIR}/brevaro/brevaro_pages.so
    share/brevaro/Help.html
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/icons/hicolor/scalable/apps/brevaro.svg
    share/bash-completion/completions/brevaro-convert
    share/doc/brevaro/copyright
    share/doc/brevaro/changelog.gz)
foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND paths share/icons/hicolor/${size}x${size}/apps/brevaro.png)
endforeach()
foreach(man share/man/man1 share/man/ru/man1)
    foreach(page brevaro brevaro-convert brevaro-convert-print)
        list(APPEND paths ${man}/${page}.1.gz)
    endforeach()
endforeach()
foreach(path IN LISTS paths)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
