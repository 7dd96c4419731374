// Loads the shared libraries of the window, sound, physics, navigation and network drivers at the
// first call into each, not at the player's start: a console game pays for none of them. The stubs,
// slots and data copies are generated from the player's link by tools/lazylibraries.cmake; this file
// binds a slot at its first call, like the dynamic loader's lazy binding, and fills the copies of a
// library's data when it loads.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace
{
    struct LazyFunction
    {
        std::size_t library;
        const char* name;
    };

    struct LazyData
    {
        std::size_t library;
        const char* name;
        void* copy;
        std::size_t size;
    };
}

extern "C"
{
    extern const char* const morvantis_lazy_libraries[];
    extern const LazyFunction morvantis_lazy_functions[];
    extern const LazyData morvantis_lazy_data[];
    extern void* morvantis_lazy_slots[];
    void* MorvantisLazyBind(std::size_t index);
}

namespace
{
    constexpr std::size_t MaxLibraries = 64;
    void* handles[MaxLibraries];

    [[noreturn]] void Fail(const char* library, const char* what)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: Failed to load shared library \"%s\": %s\n", library, what ? what : "unknown error");
        std::_Exit(1);
    }

    // Fills the copies of the library's data from its own definitions.
    void CopyData(std::size_t library, void* handle)
    {
        for (const LazyData* data = morvantis_lazy_data; data->name; ++data)
        {
            if (data->library != library) continue;
            void* source = dlsym(handle, data->name);
            if (!source) Fail(morvantis_lazy_libraries[library], dlerror());
            std::memcpy(data->copy, source, data->size);
        }
    }

    void Adopt(std::size_t library, void* handle)
    {
        CopyData(library, handle);
        handles[library] = handle;
    }

    void* Open(std::size_t library)
    {
        if (handles[library]) return handles[library];
        const char* name = morvantis_lazy_libraries[library];
        void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) Fail(name, dlerror());
        Adopt(library, handle);
        // Libraries it brought in as its own dependencies are loaded now: their data must be copied
        // before inline code of the player reads it, which may come before their first call.
        for (std::size_t other = 0; other < MaxLibraries && morvantis_lazy_libraries[other]; ++other)
        {
            if (handles[other]) continue;
            if (void* loaded = dlopen(morvantis_lazy_libraries[other], RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) Adopt(other, loaded);
        }
        return handle;
    }
}

// Called by a stub's first call with the stub's index: the address its slot then holds.
void* MorvantisLazyBind(std::size_t index)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const LazyFunction& function = morvantis_lazy_functions[index];
    if (function.library >= MaxLibraries) Fail(function.name, "too many libraries");
    void* handle = Open(function.library);
    void* address = dlsym(handle, function.name);
    if (!address) Fail(morvantis_lazy_libraries[function.library], dlerror());
    __atomic_store_n(&morvantis_lazy_slots[index], address, __ATOMIC_RELEASE);
    return address;
}

// A stub's first call lands here with its index pushed: every argument register is kept across the
// binding, then the call goes on to the bound function as if it had been called directly.
asm(R"(
    .text
    .globl morvantis_lazy_resolve
    .type morvantis_lazy_resolve, @function
morvantis_lazy_resolve:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq 192(%rsp), %rdi
    call MorvantisLazyBind
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    addq $8, %rsp
    jmp *%r11
    .size morvantis_lazy_resolve, .-morvantis_lazy_resolve
)");
