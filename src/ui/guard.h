#pragma once

#include <functional>
#include <utility>

namespace dovra {

// Runs a handler; an error it raises goes to the default error box and the handler simply stops
// there, leaving the page as far as it got. Returns false when it raised.
bool runGuarded(const std::function<void()> &handler);

// Wraps a handler for connect(): guarded(this, &Page::Button3Click).
template <typename Obj, typename Fn>
auto guarded(Obj *obj, Fn fn)
{
    return [obj, fn]() { runGuarded([obj, fn]() { (obj->*fn)(); }); };
}

} // namespace dovra
