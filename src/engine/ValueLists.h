#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"

namespace vardolin::engine {

// An ordered, growable list of one value type. Add appends and returns the
// new index; indexes run from 0 to Count() - 1.
template <class T>
class ValueList {
public:
    int Add(T value)
    {
        items_.push_back(value);
        return static_cast<int>(items_.size()) - 1;
    }
    T Get(int index) const { return items_[static_cast<std::size_t>(index)]; }
    void Put(int index, T value) { items_[static_cast<std::size_t>(index)] = value; }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    T operator[](int index) const { return Get(index); }
    void Reserve(int n) { items_.reserve(static_cast<std::size_t>(n)); }

private:
    std::vector<T> items_;
};

using CountList = ValueList<std::uint32_t>;
using TimeList = ValueList<platform::LocalTime>;
using FlagList = ValueList<bool>;

}  // namespace vardolin::engine
