#include "rules/value.h"

#include <cstdint>
#include <new>

#include "rules/cards.h"

namespace slotduel {
namespace {

// Aligned to their size: chunks of 64 KiB, all sharing their cache sets,
// made releasing a long chain half again slower.
constexpr std::size_t chunk_bytes = 262144;
constexpr std::size_t chunk_values = chunk_bytes / sizeof(Value);
static_assert(sizeof(Value) >= sizeof(ValuePool*));
static_assert(card_count == 15, "the pool holds one Value per card");

// The first Value-sized cell of a chunk holds its pool.
ValuePool* pool_of(Value* v) {
  auto chunk = reinterpret_cast<std::uintptr_t>(v) & ~static_cast<std::uintptr_t>(chunk_bytes - 1);
  return *reinterpret_cast<ValuePool**>(chunk);
}

}  // namespace

ValuePool::ValuePool() {
  for (int i = 0; i < card_count; ++i) {
    Value& v = cards_[static_cast<std::size_t>(i)];
    // The pool's own reference: a card never goes to the free list.
    v.refs = 1;
    v.kind = i == card_zero ? ValueKind::number : ValueKind::function;
    v.card = static_cast<std::uint8_t>(i);
    v.argc = 0;
    v.is_card = true;
    v.printed_length = static_cast<std::uint32_t>(card_specs[static_cast<std::size_t>(i)].name.size());
    v.number = 0;
    v.args[0] = v.args[1] = nullptr;
  }
}

ValuePool::~ValuePool() {
  for (Value* chunk : chunks_) ::operator delete(chunk, std::align_val_t{chunk_bytes});
}

void ValuePool::grow() {
  auto* chunk = static_cast<Value*>(::operator new(chunk_bytes, std::align_val_t{chunk_bytes}));
  chunks_.push_back(chunk);
  *reinterpret_cast<ValuePool**>(chunk) = this;
  for (std::size_t i = 1; i < chunk_values; ++i) {
    chunk[i].args[0] = free_list_;
    free_list_ = &chunk[i];
  }
}

void destroy_unreferenced(Value* v) {
  ValuePool& pool = *pool_of(v);
  // An explicit stack instead of recursion: a chain of any depth is released
  // in constant stack space (a chain keeps this stack at one entry).
  std::vector<Value*>& dying = pool.dying_;
  dying.push_back(v);
  while (!dying.empty()) {
    Value* dead = dying.back();
    dying.pop_back();
    for (std::uint8_t i = 0; i < dead->argc; ++i) {
      Value* arg = dead->args[i];
      if (--arg->refs == 0) dying.push_back(arg);
    }
    pool.give_back(dead);
  }
}

ValueRef ValuePool::make_number(std::uint32_t n) {
  Value* v = take();
  v->refs = 1;
  v->kind = ValueKind::number;
  v->card = 0;
  v->argc = 0;
  v->is_card = false;
  v->printed_length = 0;
  v->number = n;
  return ValueRef::adopt(v);
}

ValueRef ValuePool::make_partial(const Value& f, Value* x) {
  Value* v = take();
  v->refs = 1;
  v->kind = ValueKind::function;
  v->card = f.card;
  v->argc = static_cast<std::uint8_t>(f.argc + 1);
  v->is_card = false;
  v->printed_length = 0;
  v->number = 0;
  for (std::uint8_t i = 0; i < f.argc; ++i) {
    v->args[i] = f.args[i];
    retain(v->args[i]);
  }
  v->args[f.argc] = x;
  retain(x);
  return ValueRef::adopt(v);
}

}  // namespace slotduel
