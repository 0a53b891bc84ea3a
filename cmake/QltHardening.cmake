# Hardening for every build: stack protector and clash protection, control-flow protection,
# position-independent executables, a read-only relocation table bound at start, no executable stack.
# _FORTIFY_SOURCE needs optimisation and gets in the way of the sanitizers' own checks.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
add_link_options(-Wl,-z,relro,-z,now -Wl,-z,noexecstack)
if(QLT_SANITIZE)
    add_compile_options(-fsanitize=${QLT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${QLT_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang 14's function-type check fails on the coroutine frames QCoro makes.
        add_compile_options(-fno-sanitize=function)
    endif()
else()
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
