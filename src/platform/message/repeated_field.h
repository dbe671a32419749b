// The containers behind the repeated fields of table-driven messages.
//
// RepeatedField<T> holds numbers and bools by value. RepeatedPtrField<T> owns strings or
// sub-messages one allocation each and keeps them across Clear(): clearing empties the elements
// in use and sets the count to zero, and the next Add() hands back a cleared element before it
// allocates a new one, so a message that is parsed again and again settles into its storage.
// Not thread-safe: a message and its fields are used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A growable array of values. When it must grow, the new capacity is the largest of the count
// needed, twice the old capacity and kMinCapacity.
template <typename T>
class RepeatedField {
  static_assert(std::is_arithmetic_v<T>, "RepeatedField holds numbers and bools");

 public:
  static constexpr int kMinCapacity = 4;

  RepeatedField() = default;
  RepeatedField(const RepeatedField& other) { *this = other; }
  RepeatedField& operator=(const RepeatedField& other) {
    if (this != &other) {
      size_ = 0;
      Reserve(other.size_);
      std::copy(other.begin(), other.end(), values_.get());
      size_ = other.size_;
    }
    return *this;
  }
  RepeatedField(RepeatedField&& other) noexcept { *this = std::move(other); }
  RepeatedField& operator=(RepeatedField&& other) noexcept {
    values_ = std::move(other.values_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int capacity() const { return capacity_; }

  const T& operator[](int index) const { return values_[index]; }
  T& operator[](int index) { return values_[index]; }
  const T* begin() const { return values_.get(); }
  const T* end() const { return values_.get() + size_; }
  T* begin() { return values_.get(); }
  T* end() { return values_.get() + size_; }

  void Add(T value) {
    if (size_ == capacity_) Grow(size_ + 1);
    values_[size_++] = value;
  }
  void Reserve(int count) {
    if (count > capacity_) Grow(count);
  }
  // Count 0; the storage stays.
  void Clear() { size_ = 0; }

 private:
  void Grow(int needed) {
    const int capacity = std::max({needed, 2 * capacity_, kMinCapacity});
    auto values = std::make_unique<T[]>(static_cast<size_t>(capacity));
    std::copy(begin(), end(), values.get());
    values_ = std::move(values);
    capacity_ = capacity;
  }

  std::unique_ptr<T[]> values_;
  int size_ = 0;
  int capacity_ = 0;
};

// Owned strings (for string and bytes fields) or owned sub-messages of one class. Elements
// beyond size() are cleared spares kept for reuse.
template <typename T>
class RepeatedPtrField {
 public:
  RepeatedPtrField() = default;
  RepeatedPtrField(const RepeatedPtrField& other) { *this = other; }
  RepeatedPtrField& operator=(const RepeatedPtrField& other) {
    if (this != &other) {
      Clear();
      Reserve(other.size_);
      for (const T& element : other) *Add() = element;
    }
    return *this;
  }
  RepeatedPtrField(RepeatedPtrField&& other) noexcept { *this = std::move(other); }
  RepeatedPtrField& operator=(RepeatedPtrField&& other) noexcept {
    elements_ = std::move(other.elements_);
    size_ = std::exchange(other.size_, 0);
    other.elements_.clear();
    return *this;
  }

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Elements allocated, in use or spare.
  int allocated() const { return static_cast<int>(elements_.size()); }

  const T& operator[](int index) const { return *elements_[static_cast<size_t>(index)]; }
  T& operator[](int index) { return *elements_[static_cast<size_t>(index)]; }

  // A cleared element at the end: a spare when there is one, else a new one.
  T* Add() {
    if (size_ == allocated()) elements_.push_back(std::make_unique<T>());
    return elements_[static_cast<size_t>(size_++)].get();
  }
  void Add(T value) requires std::is_same_v<T, std::string> { *Add() = std::move(value); }
  void Reserve(int count) { elements_.reserve(static_cast<size_t>(std::max(count, 0))); }
  // Empties every element in use and sets the count to 0; the elements stay allocated.
  void Clear() {
    for (int i = 0; i < size_; ++i) ClearElement((*this)[i]);
    size_ = 0;
  }

  template <typename Element>
  class Iterator {
   public:
    using Slot = std::conditional_t<std::is_const_v<Element>, const std::unique_ptr<T>*,
                                    std::unique_ptr<T>*>;
    explicit Iterator(Slot slot) : slot_(slot) {}
    Element& operator*() const { return **slot_; }
    Element* operator->() const { return slot_->get(); }
    Iterator& operator++() {
      ++slot_;
      return *this;
    }
    bool operator==(const Iterator& other) const = default;

   private:
    Slot slot_;
  };
  Iterator<const T> begin() const { return Iterator<const T>(elements_.data()); }
  Iterator<const T> end() const { return Iterator<const T>(elements_.data() + size_); }
  Iterator<T> begin() { return Iterator<T>(elements_.data()); }
  Iterator<T> end() { return Iterator<T>(elements_.data() + size_); }

 private:
  static void ClearElement(T& element) {
    if constexpr (std::is_same_v<T, std::string>) {
      element.clear();
    } else {
      element.ClearByTable();
    }
  }

  std::vector<std::unique_ptr<T>> elements_;
  int size_ = 0;
};
