# Warnings, sanitizers and the helper every target of the project goes through.

# Warnings are errors in the presets (and so in CI and `make`); a packager's
# plain build with another compiler version must not stop on a new warning.
option(SONAVIREX_WERROR "Treat compiler warnings as errors" OFF)
set(SONAVIREX_SANITIZE "" CACHE STRING
    "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

option(SONAVIREX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(SONAVIREX_FUZZ)
    # Coverage for the fuzzers in every library they link.
    set(SONAVIREX_SANITIZE "address,undefined")
    add_compile_options(-fsanitize=fuzzer-no-link
        -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/tests/fuzz/coverage_ignorelist.txt)
endif()

if(SONAVIREX_SANITIZE)
    add_compile_options(-fsanitize=${SONAVIREX_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${SONAVIREX_SANITIZE})
    if(SONAVIREX_SANITIZE MATCHES "undefined")
        # A UB report must fail the test that caused it.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# Applies the project's warning set to a target. printf-style formats are
# checked at compile time, and a non-literal format is an error.
function(sonavirex_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wformat=2 -Werror=format-security -Werror=format-nonliteral)
    if(SONAVIREX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
