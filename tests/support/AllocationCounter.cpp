#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_SANITIZED_ALLOCATOR 1
#endif
#endif

#if defined(QUORVEL_SANITIZED_ALLOCATOR)
// Part of the sanitizer runtimes' public interface (sanitizer/allocator_interface.h,
// which not every compiler installs).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

std::atomic<long> allocations{0};
// In the test program itself, whose thread-local data the loader places with the
// thread: counting never allocates.
thread_local long threadAllocations = 0;

void count()
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocations;
}

} // namespace

long quorvel::test::allocationCount() { return allocations.load(std::memory_order_relaxed); }
long quorvel::test::threadAllocationCount() { return threadAllocations; }

#if defined(QUORVEL_SANITIZED_ALLOCATOR)

// The sanitizer's allocator sees every malloc and operator new; its hook counts them.
namespace {

void onAllocate(const volatile void*, std::size_t) { count(); }
void onFree(const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);

} // namespace

#else

// The C library's own entry points, which the definitions below forward to.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

extern "C" {

void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

#endif

// operator new goes through malloc, so each one counts once in a plain build (above)
// and once through the sanitizer's hook.
namespace {

[[gnu::noinline]] void* allocate(std::size_t size) { return std::malloc(size ? size : 1); }
[[gnu::noinline]] void release(void* p) { std::free(p); }

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms too (std::stable_partition's buffer, say): otherwise they come from
// the library's own operator new and go back through the delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
