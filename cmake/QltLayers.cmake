# A layer is the static library qlt_<name> made of every source in src/<name>/; a folder with no
# sources yet becomes an interface library, so the layers above can link it all the same.
#
# CORE names the files (without extension) of a part that needs QtCore only: they become the static
# library qlt_<name>_core, linked with CORE_DEPS, which the rest of the layer links. Programs that must
# load no window system (the browser host) link only such parts.
# Widgets bring forms (.ui) and resources (.qrc), which AUTOUIC and AUTORCC compile.
# The layers it links and whether it links widgets are recorded for the test support (tests/).
function(qlt_layer name)
    cmake_parse_arguments(ARG "" "" "DEPS;CORE;CORE_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.h
         ${PROJECT_SOURCE_DIR}/src/${name}/*.ui ${PROJECT_SOURCE_DIR}/src/${name}/*.qrc)
    # A layer folder may also hold the main() of its executable, which its own CMakeLists builds.
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    # X11's headers define macros (None, Bool, Status) that break any Qt header after them in a batch.
    foreach(source ${sources})
        if(source MATCHES "\\.cpp$")
            file(STRINGS ${source} x11 REGEX "#include <(X11|xcb)/" LIMIT_COUNT 1)
            if(x11)
                set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
    set(target qlt_${name})
    if(ARG_CORE)
        set(core_sources "")
        foreach(source ${sources})
            get_filename_component(base ${source} NAME_WE)
            if(base IN_LIST ARG_CORE)
                list(APPEND core_sources ${source})
            endif()
        endforeach()
        list(REMOVE_ITEM sources ${core_sources})
        add_library(${target}_core STATIC ${core_sources})
        target_include_directories(${target}_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target}_core PUBLIC ${ARG_CORE_DEPS})
        qlt_autogen_watch(${target}_core "${core_sources}")
        qlt_unity(${target}_core)
        qlt_pch(${target}_core core)
        list(PREPEND ARG_DEPS ${target}_core)
    endif()
    set(below "")
    set(widgets OFF)
    foreach(dep ${ARG_DEPS})
        if(dep STREQUAL "Qt6::Widgets")
            set(widgets ON)
        elseif(dep MATCHES "^qlt_(.+)$")
            # A layer's QtCore-only part counts as that layer.
            string(REGEX REPLACE "_core$" "" dep_layer "${CMAKE_MATCH_1}")
            get_property(known GLOBAL PROPERTY QLT_LAYERS)
            if(NOT dep_layer STREQUAL name AND dep_layer IN_LIST known)
                list(APPEND below ${dep_layer})
                get_property(dep_widgets GLOBAL PROPERTY QLT_LAYER_WIDGETS_${dep_layer})
                if(dep_widgets)
                    set(widgets ON)
                endif()
            endif()
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QLT_LAYERS ${name})
    set_property(GLOBAL PROPERTY QLT_LAYER_BELOW_${name} ${below})
    set_property(GLOBAL PROPERTY QLT_LAYER_WIDGETS_${name} ${widgets})
    if(sources MATCHES "\\.cpp")
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
        qlt_autogen_watch(${target} "${sources}")
        qlt_unity(${target})
        if(widgets)
            qlt_pch(${target} widgets)
        else()
            qlt_pch(${target} core)
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# Ninja reruns moc only when a header it already knows changes; a header that a merge brings in is
# new to it. When the target's list of sources changes, the autogen stamp is removed at configure time
# (which a changed glob triggers), so moc runs again and sees the new header.
function(qlt_autogen_watch target sources)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
    list(SORT sources)
    string(REPLACE ";" "\n" content "${sources}")
    set(old "")
    if(EXISTS ${list_file})
        file(READ ${list_file} old)
    endif()
    if(NOT old STREQUAL content)
        file(WRITE ${list_file} "${content}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

# One test program per folder of tests/, linked with the named layer, the test support of that layer
# and those below it, and a main that makes a QApplication when the layer links widgets (a
# QGuiApplication otherwise). So a layer that reaches upward fails to link its own tests.
function(qlt_test_folder folder layer)
    if(NOT folder MATCHES "${QLT_TEST_FOLDERS}")
        return()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    if(NOT sources MATCHES "\\.cpp")
        return()
    endif()
    set(target test_${folder})
    add_executable(${target} ${sources})
    qlt_autogen_watch(${target} "${sources}")
    # Test files share their heavy headers (the store, the fixtures, GoogleTest, Qt); compiling them in
    # batches parses those once per batch, which more than halves a cold build of the tests.
    qlt_unity(${target})
    string(REGEX REPLACE "^qlt_" "" layer_name ${layer})
    get_property(widgets GLOBAL PROPERTY QLT_LAYER_WIDGETS_${layer_name})
    if(widgets)
        set(main qlt_testmain_widgets)
    else()
        set(main qlt_testmain)
    endif()
    target_link_libraries(${target} PRIVATE ${layer} qlt_testsupport_${layer_name} ${main} ${ARGN})
    if(widgets)
        qlt_pch(${target} tests_widgets)
    else()
        qlt_pch(${target} tests)
    endif()
    target_compile_definitions(${target} PRIVATE
        QLT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        QLT_BINARY_DIR="${PROJECT_BINARY_DIR}"
        QLT_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${folder})
endfunction()

# Sources that share their heavy headers (the store, Qt, QCoro, GoogleTest) compile in batches of
# eight, which parses those headers once per batch and more than halves a cold build.
function(qlt_unity target)
    if(QLT_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        # A batch includes each file, so a type in an anonymous namespace used by another type would
        # be reported as if it came from a header.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()

# Precompiled headers: the outside headers the sources share (Qt, QCoro, the standard library; the
# common widgets above the windowless layers; GoogleTest and QtTest for tests) are parsed once for
# all targets of a kind, not once per batch: each kind's header is compiled once, by a target of its
# own, and the libraries and test programs of that kind reuse it. A header of its own for each target
# would cost about what it saves, as the batches share their headers already. The reusing targets
# define no macro those headers read differently (-Winvalid-pch would say so).
# ccache caches objects built with them when its sloppiness allows (the compiler launcher sets it).
function(qlt_pch_kind kind)
    cmake_parse_arguments(ARG "" "" "HEADERS;DEPS" ${ARGN})
    if(NOT QLT_PCH)
        return()
    endif()
    set(target qlt_pch_${kind})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "")
    endif()
    add_library(${target} OBJECT ${source})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS})
    list(TRANSFORM ARG_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/cmake/pch/)
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

function(qlt_pch target kind)
    if(QLT_PCH)
        target_precompile_headers(${target} REUSE_FROM qlt_pch_${kind})
        target_compile_options(${target} PRIVATE -Winvalid-pch)
    endif()
endfunction()
