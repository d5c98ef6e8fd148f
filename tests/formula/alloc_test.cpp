// An evaluation takes nothing from the heap: the whole state of every level
// lives on the stack of the call. Global operator new is replaced in this
// program to count, and the host is one that allocates nothing itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "formula/evaluate.h"
#include "simhost/minimal_host.h"

namespace {
std::atomic<long> allocations{0};

void* counted_allocation(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* counted_aligned_allocation(std::size_t n, std::align_val_t a) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(a);
#if defined(_WIN32)
    return _aligned_malloc(n ? n : 1, align);  // MinGW has no aligned_alloc
#else
    return std::aligned_alloc(align, (n + align - 1) / align * align);
#endif
}
} // namespace

void* operator new(std::size_t n) {
    if (void* p = counted_allocation(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_allocation(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_allocation(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = counted_aligned_allocation(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
static void aligned_release(void* p) noexcept {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { aligned_release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { aligned_release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { aligned_release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { aligned_release(p); }

namespace tendrel::test {
namespace {

TEST(FormulaAllocations, AnEvaluationAllocatesNothing) {
    // The counter must see what it is meant to see.
    const long before_probe = allocations.load();
    ::operator delete(::operator new(8));
    ASSERT_EQ(allocations.load(), before_probe + 1) << "operator new is not the counting one";

    minimal_host h;
    minimal_part child(0), a(1.5f), b(2.0f);
    shape* parents[5] = {&a, &b, nullptr, nullptr, nullptr};
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"1+2*3-4/2", 5.0f},
        {"sin(A*2)+B^2-A/3", 3.64111996f},
        {"sqrt(A*A+B*B)*cos(pi/4)+(A-B)*(A+B)/2", 0.892766953f},
        // Every other kind of term, a long number, deep nesting and an
        // unclosed parenthesis.
        {"T*rate+Xg+Yl+Z+Axg+Byl+Bz+atan2+log10(100)", 0},
        {"1.25e3+123456789012345678901234.5+((((((((((1))))))))))+(2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int consumed = 0;
        uint8_t ok = 1;
        const long before = allocations.load();
        const float v = evaluate_formula(c.text, h, consumed, parents, child, child.motion_, ok, 0);
        EXPECT_EQ(allocations.load(), before);
        EXPECT_EQ(ok, 1);
        if (c.value != 0) {
            EXPECT_FLOAT_EQ(v, c.value);
        }
    }
}

} // namespace
} // namespace tendrel::test
