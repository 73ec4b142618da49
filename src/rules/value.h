// Value: what a slot's field holds. Values are immutable once made and shared
// by reference (an intrusive, non-atomic count).
//
// A Value is either a number (0..65535) or a function. Every function is a
// card, possibly with recorded arguments: the card itself has none, a partial
// application of S, K, attack, help or zombie records the arguments given so
// far (at most two: no card takes more than three).
//
// Every Value belongs to one ValuePool, and each game has its own pool, its
// 15 card Values included: games share no counts, so distinct games may run
// in distinct threads. A Value must not outlive its pool, and a Value of one
// pool must never be stored in another's.
//
// Releasing never recurses through the nesting of a value: a field can nest
// hundreds of thousands of levels deep after a long match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace slotduel {

enum class ValueKind : std::uint8_t { number, function };

struct Value {
  std::uint32_t refs;
  ValueKind kind;
  std::uint8_t card;       // function: index of its card in the card table
  std::uint8_t argc;       // function: arguments recorded so far
  bool is_card;            // one of the pool's 15 card Values (never freed)
  std::uint32_t printed_length;  // 0 until measured; saturates at UINT32_MAX
  std::uint32_t number;          // number: its value
  Value* args[2];                // function: the recorded arguments, owned
};

inline void retain(Value* v) { ++v->refs; }
void destroy_unreferenced(Value* v);  // v's count has reached 0
inline void release(Value* v) {
  if (--v->refs == 0) destroy_unreferenced(v);
}

// An owning reference. An empty ValueRef is what an application gives when it
// has failed (the reason is in the engine state).
class ValueRef {
 public:
  ValueRef() = default;
  // Takes over a reference the caller already owns.
  static ValueRef adopt(Value* v) { return ValueRef(v); }
  // Adds a reference of its own.
  static ValueRef share(Value* v) {
    retain(v);
    return ValueRef(v);
  }
  ValueRef(const ValueRef& other) : value_(other.value_) {
    if (value_) retain(value_);
  }
  ValueRef(ValueRef&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  ValueRef& operator=(ValueRef other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~ValueRef() {
    if (value_) release(value_);
  }

  Value* get() const { return value_; }
  Value& operator*() const { return *value_; }
  Value* operator->() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Gives the reference up to the caller.
  Value* leak() { return std::exchange(value_, nullptr); }

 private:
  explicit ValueRef(Value* v) : value_(v) {}
  Value* value_ = nullptr;
};

// Where one game's Values come from. Values are all the same size, made and
// dropped at a high rate: a free list over chunks that are only handed back
// when the pool goes keeps both cheap. Each chunk is aligned to its size and
// starts with a pointer to its pool, so a Value whose last reference goes
// finds its way home without carrying a pointer of its own.
class ValuePool {
 public:
  ValuePool();
  ~ValuePool();
  ValuePool(const ValuePool&) = delete;
  ValuePool& operator=(const ValuePool&) = delete;

  // This pool's Value of card `index` (see the card table).
  Value* card(int index) { return &cards_[static_cast<std::size_t>(index)]; }

  // A new number Value (printed in decimal).
  ValueRef make_number(std::uint32_t n);

  // The application of function value `f` to `x` when it only records `x`:
  // a new function of the same card with one more argument.
  ValueRef make_partial(const Value& f, Value* x);

  // How many Values of this pool are alive, the cards not counted.
  std::uint64_t live() const { return live_; }

 private:
  friend void destroy_unreferenced(Value* v);

  Value* take() {
    if (!free_list_) grow();
    Value* v = free_list_;
    free_list_ = v->args[0];
    ++live_;
    return v;
  }
  void give_back(Value* v) {
    v->args[0] = free_list_;
    free_list_ = v;
    --live_;
  }
  void grow();

  std::array<Value, 15> cards_;
  std::vector<Value*> chunks_;
  Value* free_list_ = nullptr;  // linked through args[0]
  std::uint64_t live_ = 0;
  std::vector<Value*> dying_;   // the release's work list, kept for its capacity
};

}  // namespace slotduel
