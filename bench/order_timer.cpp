#include "bench/order_timer.h"

#include <chrono>

#include "paths/ordering.h"

// The mangled name of OrderChains(int32_t): the wrap is bound to this exact
// signature, so a changed one fails at link time instead of timing nothing.
OrderedChains RealOrderChains(int32_t sortMode) __asm__("__real__Z11OrderChainsi");
OrderedChains WrappedOrderChains(int32_t sortMode) __asm__("__wrap__Z11OrderChainsi");

namespace {
double orderSeconds = 0;
int32_t orderCalls = 0;
}  // namespace

OrderedChains WrappedOrderChains(int32_t sortMode) {
    const auto start = std::chrono::steady_clock::now();
    const OrderedChains ordered = RealOrderChains(sortMode);
    const auto stop = std::chrono::steady_clock::now();
    orderSeconds += std::chrono::duration<double>(stop - start).count();
    ++orderCalls;
    return ordered;
}

void ResetOrderTimer() {
    orderSeconds = 0;
    orderCalls = 0;
}
double OrderSeconds() {
    return orderSeconds;
}
int32_t OrderCalls() {
    return orderCalls;
}
