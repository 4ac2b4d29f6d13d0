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
    set(coverage_ignorelist ${PROJECT_SOURCE_DIR}/tests/fuzz/coverage_ignorelist.txt)
    add_compile_options(-fsanitize=fuzzer-no-link
        -fsanitize-coverage-ignorelist=${coverage_ignorelist})
    # The compiler does not list the ignore list among a source's
    # dependencies: its hash on every command line makes ninja rebuild what
    # it changes. (ccache in its preprocessor mode leaves -D out of its key:
    # clear its cache after an edit.)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${coverage_ignorelist})
    file(SHA1 ${coverage_ignorelist} coverage_ignorelist_hash)
    string(SUBSTRING ${coverage_ignorelist_hash} 0 12 coverage_ignorelist_hash)
    add_compile_definitions(SONAVIREX_COVERAGE_IGNORELIST_${coverage_ignorelist_hash})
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
