#include "rules/value.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace slotduel {
namespace {

// Values are all the same size, made and dropped at a high rate: a free list
// over chunks that are never handed back keeps both cheap. Peak memory is the
// peak number of live Values.
struct Pool {
  static constexpr std::size_t chunk_values = 4096;
  std::vector<std::unique_ptr<Value[]>> chunks;
  Value* free_list = nullptr;  // linked through args[0]
  std::uint64_t live = 0;

  Value* take() {
    if (!free_list) grow();
    Value* v = free_list;
    free_list = v->args[0];
    ++live;
    return v;
  }
  void give_back(Value* v) {
    v->args[0] = free_list;
    free_list = v;
    --live;
  }
  void grow() {
    chunks.emplace_back(new Value[chunk_values]);
    Value* chunk = chunks.back().get();
    for (std::size_t i = 0; i < chunk_values; ++i) {
      chunk[i].args[0] = free_list;
      free_list = &chunk[i];
    }
  }
};

Pool pool;

}  // namespace

void destroy_unreferenced(Value* v) {
  // An explicit stack instead of recursion: a chain of any depth is released
  // in constant stack space (a chain keeps this stack at one entry).
  static std::vector<Value*> dying;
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

ValueRef make_number(std::uint32_t n) {
  Value* v = pool.take();
  v->refs = 1;
  v->kind = ValueKind::number;
  v->card = 0;
  v->argc = 0;
  v->is_card = false;
  v->printed_length = 0;
  v->number = n;
  return ValueRef::adopt(v);
}

ValueRef make_partial(const Value& f, Value* x) {
  Value* v = pool.take();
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

std::uint64_t live_value_count() { return pool.live; }

}  // namespace slotduel
