#include "rules/printed.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "rules/cards.h"

namespace slotduel {
namespace {

constexpr std::uint32_t saturated = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  std::uint64_t sum = a + b;
  return sum >= saturated ? saturated : static_cast<std::uint32_t>(sum);
}

std::uint32_t digit_count(std::uint32_t n) {
  std::uint32_t count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

// Collects small pieces into one buffer so `emit` is called for large
// pieces only, and stops accepting text at the cap.
class CappedWriter {
 public:
  CappedWriter(EmitText emit, void* context, std::size_t cap) : emit_(emit), context_(context), cap_(cap) {}
  ~CappedWriter() { drain(); }

  bool full() const { return written_ >= cap_; }

  void put(std::string_view text) {
    std::size_t room = cap_ - written_;
    if (text.size() > room) text = text.substr(0, room);
    written_ += text.size();
    while (!text.empty()) {
      std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
      if (used_ == sizeof buffer_) drain();
    }
  }

  void drain() {
    if (used_) emit_(context_, std::string_view(buffer_, used_));
    used_ = 0;
  }

 private:
  EmitText emit_;
  void* context_;
  std::size_t cap_;
  std::size_t written_ = 0;
  std::size_t used_ = 0;
  char buffer_[16384];
};

std::string_view card_name(const Value* v) { return card_specs[v->card].name; }

}  // namespace

std::uint32_t printed_length(Value* v) {
  if (v->printed_length) return v->printed_length;
  // Post-order over the Values not yet measured; a shared argument is
  // measured once and its length reused. The work list keeps its capacity
  // from call to call (a million-level chain needs a million entries); it is
  // the thread's, so games in other threads never share it.
  thread_local std::vector<Value*> pending;
  pending.assign(1, v);
  while (!pending.empty()) {
    Value* top = pending.back();
    if (top->printed_length) {
      pending.pop_back();
      continue;
    }
    if (top->kind == ValueKind::number) {
      top->printed_length = digit_count(top->number);
      pending.pop_back();
      continue;
    }
    bool ready = true;
    for (std::uint8_t i = 0; i < top->argc; ++i) {
      if (!top->args[i]->printed_length) {
        pending.push_back(top->args[i]);
        ready = false;
      }
    }
    if (!ready) continue;
    std::uint32_t length = static_cast<std::uint32_t>(card_name(top).size());
    for (std::uint8_t i = 0; i < top->argc; ++i)
      length = saturating_add(length, std::uint64_t{top->args[i]->printed_length} + 2);
    top->printed_length = length;
    pending.pop_back();
  }
  return v->printed_length;
}

void write_printed(Value* v, EmitText emit, void* context, std::size_t cap) {
  bool capped = printed_length(v) > cap;
  {
    CappedWriter out(emit, context, cap);
    struct Frame {
      Value* value;
      std::uint8_t next_arg;  // arguments written so far, once the name is out
      bool started;
    };
    thread_local std::vector<Frame> stack;
    stack.clear();
    stack.push_back({v, 0, false});
    // Every step writes at least one byte, so the work is proportional to
    // what is written, however large the full form would be.
    while (!stack.empty() && !out.full()) {
      Frame& frame = stack.back();
      Value* value = frame.value;
      if (!frame.started) {
        frame.started = true;
        if (value->kind == ValueKind::number && !value->is_card) {
          char digits[16];
          auto end = std::to_chars(digits, digits + sizeof digits, value->number).ptr;
          out.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
          stack.pop_back();
          continue;
        }
        out.put(card_name(value));
        if (value->argc == 0) {
          stack.pop_back();
          continue;
        }
      } else {
        out.put(")");
      }
      if (frame.next_arg < value->argc) {
        out.put("(");
        Value* arg = value->args[frame.next_arg++];
        stack.push_back({arg, 0, false});
      } else {
        stack.pop_back();
      }
    }
  }
  if (capped) emit(context, "...");
}

std::string printed(Value* v, std::size_t cap) {
  std::string text;
  write_printed(
      v, [](void* context, std::string_view piece) { static_cast<std::string*>(context)->append(piece); },
      &text, cap);
  return text;
}

}  // namespace slotduel
