# Warnings and sanitizers for the project's own targets.

add_library(brimolusk_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The same set JUCE recommends for GCC, so JUCE's own sources compile clean with it too.
    target_compile_options(brimolusk_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
        -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
        -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
        -Wno-ignored-qualifiers -Wswitch-enum -Wredundant-decls -Wno-strict-overflow -Wshadow
        $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        # False positives inside juce_ListenerList.h on GCC 12.
        target_compile_options(brimolusk_warnings INTERFACE -Wno-dangling-pointer)
    endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(brimolusk_warnings INTERFACE
        -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wno-ignored-qualifiers
        -Wzero-as-null-pointer-constant -Woverloaded-virtual -Wreorder)
endif()

if(BRIMOLUSK_SANITIZE)
    # Sanitizer builds are configured RelWithDebInfo (see the Makefile): -O1 as the sanitizers
    # recommend, which also keeps the compile memory of the large JUCE modules in bounds.
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g -DNDEBUG")
    add_compile_options(-fsanitize=${BRIMOLUSK_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${BRIMOLUSK_SANITIZE})
    if(BRIMOLUSK_SANITIZE MATCHES "undefined")
        # Undefined behaviour fails the run instead of printing a line and going on.
        add_compile_options(-fno-sanitize-recover=undefined)
        add_link_options(-fno-sanitize-recover=undefined)
    endif()
endif()
