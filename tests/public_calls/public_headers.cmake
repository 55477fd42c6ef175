# The public-call table's targets read the public headers as the compiler does: at build time
# read_public_headers.py has clang++ parse every header of library/include/zyvel and writes what
# they declare (functions, parameters' names, enumerations' values) into public_headers.h, which
# the table's sources include.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(ZYVEL_CLANGXX NAMES clang++ clang++-14 REQUIRED)

function(zyvel_read_public_headers target)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/library/include/zyvel/*.h
       ${PROJECT_SOURCE_DIR}/platform/include/*.h)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_public_headers)
  set(script ${PROJECT_SOURCE_DIR}/tests/public_calls/read_public_headers.py)
  add_custom_command(
    OUTPUT ${folder}/public_headers.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND Python3::Interpreter ${script} ${PROJECT_SOURCE_DIR}/library/include/zyvel
            --include ${PROJECT_SOURCE_DIR}/library/include --include ${PROJECT_SOURCE_DIR}/platform/include
            --compiler ${ZYVEL_CLANGXX} --out ${folder}/public_headers.h
    DEPENDS ${script} ${headers}
    COMMENT "Reading the public headers for ${target}")
  target_sources(${target} PRIVATE ${folder}/public_headers.h)
  target_include_directories(${target} PRIVATE ${folder} ${PROJECT_SOURCE_DIR}/tests/public_calls)
endfunction()

# The platform sweep's table checks itself the same way against platform/include/platform: its
# functions and the virtual methods of its interfaces, the test door (testing.h) aside, written
# into platform_headers.h in the namespace platform_calls.
function(zyvel_read_platform_headers target)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/include/*.h)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_platform_headers)
  set(script ${PROJECT_SOURCE_DIR}/tests/public_calls/read_public_headers.py)
  add_custom_command(
    OUTPUT ${folder}/platform_headers.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND Python3::Interpreter ${script} ${PROJECT_SOURCE_DIR}/platform/include/platform
            --include ${PROJECT_SOURCE_DIR}/platform/include --compiler ${ZYVEL_CLANGXX} --methods
            --exclude testing.h --namespace platform_calls --out ${folder}/platform_headers.h
    DEPENDS ${script} ${headers}
    COMMENT "Reading the platform's headers for ${target}")
  target_sources(${target} PRIVATE ${folder}/platform_headers.h)
  target_include_directories(${target} PRIVATE ${folder} ${PROJECT_SOURCE_DIR}/tests/public_calls)
endfunction()
