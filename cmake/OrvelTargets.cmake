# orvel_glob_library(<target> <dir> [LIBS ...])
# A static library made of every .cpp/.h in <dir> (not recursive), so that
# adding a unit never means editing a CMakeLists.txt.
function(orvel_glob_library target dir)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(NOT _sources)
        # A folder whose units are still to come.
        set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
        file(WRITE ${_empty} "")
        list(APPEND _sources ${_empty})
    endif()
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${dir})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# orvel_find_barcode_library(<target>)
# The program opens libzxingcpp.so beside its executable, else along the
# search path: an executable built elsewhere (tests, benchmarks) finds the
# build's copy through its run path, and building it builds the library.
function(orvel_find_barcode_library target)
    add_dependencies(${target} zxingcpp)
    set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
endfunction()

# orvel_add_test(<name> [SOURCES ...] [LIBS ...] [RESOURCE_LOCK lock])
# A QtTest executable registered with CTest, run headless in its own working
# directory (options files and receipts land there, not in the source tree).
# Tests naming the same RESOURCE_LOCK (a fixed port) never run at once.
function(orvel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orvel_all Qt6::Test ${ARG_LIBS})
    orvel_find_barcode_library(${name})
    set(_wd ${CMAKE_BINARY_DIR}/testrun/${name})
    file(MAKE_DIRECTORY ${_wd})
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${_wd})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;QT_LOGGING_RULES=qt.qpa.*=false")
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
endfunction()
