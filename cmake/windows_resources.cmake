# tervalo_windows_resources(TARGET DESCRIPTION): gives the Windows program TARGET its icon, its
# version information with DESCRIPTION, and its manifest (packaging/windows/).
function(tervalo_windows_resources target description)
    set(TERVALO_RC_NAME ${target})
    set(TERVALO_RC_DESCRIPTION ${description})
    set(TERVALO_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tervalo.ico)
    # Three numbers: Windows reads up to four, the fourth is 0.
    string(REGEX MATCHALL "[0-9]+" parts "${PROJECT_VERSION}.0.0")
    list(SUBLIST parts 0 3 parts)
    list(JOIN parts "." TERVALO_RC_VERSION)
    list(JOIN parts "," TERVALO_RC_VERSION_COMMAS)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/windows/${target})
    set(TERVALO_RC_MANIFEST ${folder}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tervalo.manifest
                   ${TERVALO_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tervalo.rc.in
                   ${folder}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${folder}/${target}.rc)
    set_property(SOURCE ${folder}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${TERVALO_RC_ICON} ${TERVALO_RC_MANIFEST})
endfunction()
