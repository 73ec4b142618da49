// A second, deliberately plain implementation of the rules, written straight
// from the card descriptions, for the fuzz targets to compare the engine
// against: values are nodes in an arena (never freed during one run), a
// failure is a C++ exception, and nothing is shared with src/rules but the
// card order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

enum class Fail { error, app_limit, index };

struct Node {
  bool number;        // a number made by succ/dbl (not the zero card)
  std::uint32_t n;    // its value
  int card;           // function: its card; the zero card is card 0 itself
  int argc;
  int args[2];
};

// Card order of the card table.
enum : int { zero, succ, dbl, get, put, S, K, I, inc, dec, attack, help, copy, revive, zombie };
inline constexpr int arity[15] = {0, 1, 1, 1, 1, 3, 2, 1, 1, 1, 3, 3, 1, 1, 2};
inline constexpr const char* names[15] = {"zero", "succ", "dbl",  "get",    "put",    "S",      "K",     "I",
                                          "inc",  "dec",  "attack", "help", "copy", "revive", "zombie"};

struct Slot {
  int vitality;
  int field;
};

struct Rules {
  std::vector<Node> nodes;
  std::array<std::array<Slot, 256>, 2> board;
  int proponent = 0;
  bool zombie_mode = false;
  int apps_left = 1000;

  Rules() { reset(); }

  void reset() {
    nodes.clear();
    lengths.clear();
    for (int c = 0; c < 15; ++c) nodes.push_back(Node{false, 0, c, 0, {0, 0}});
    for (auto& player : board)
      for (Slot& s : player) s = Slot{10000, I};
  }

  int make_number(std::uint32_t n) {
    nodes.push_back(Node{true, n, 0, 0, {0, 0}});
    return static_cast<int>(nodes.size()) - 1;
  }

  bool is_number(int v) const { return nodes[v].number || v == zero; }
  std::int64_t int_of(int v) const {
    if (!is_number(v)) throw Fail::error;
    return nodes[v].number ? nodes[v].n : 0;
  }
  static std::int64_t check(std::int64_t n) {
    if (n < 0) throw Fail::error;
    return std::min<std::int64_t>(n, 65535);
  }
  static std::int64_t bound(std::int64_t n) { return std::clamp<std::int64_t>(n, 0, 65535); }
  Slot& slot(int p, std::int64_t i) {
    if (i < 0 || i > 255) throw Fail::index;
    return board[p][static_cast<std::size_t>(i)];
  }

  int apply(int f, int x) {
    if (is_number(f)) throw Fail::error;
    if (apps_left <= 0) throw Fail::app_limit;
    --apps_left;
    Node fn = nodes[f];  // a copy: the arena grows below
    if (fn.argc + 1 < arity[fn.card]) {
      Node partial = fn;
      partial.args[partial.argc++] = x;
      nodes.push_back(partial);
      return static_cast<int>(nodes.size()) - 1;
    }
    const int P = proponent, O = 1 - proponent;
    switch (fn.card) {
      case succ: return make_number(static_cast<std::uint32_t>(check(int_of(x) + 1)));
      case dbl: return make_number(static_cast<std::uint32_t>(check(2 * int_of(x))));
      case get: {
        Slot& s = slot(P, int_of(x));
        if (s.vitality <= 0) throw Fail::error;
        return s.field;
      }
      case put: return I;
      case S: {
        int h = apply(fn.args[0], x);
        int y = apply(fn.args[1], x);
        return apply(h, y);
      }
      case K: return fn.args[0];
      case I: return x;
      case inc: {
        Slot& s = slot(P, int_of(x));
        if (s.vitality > 0) s.vitality = static_cast<int>(check(s.vitality + (zombie_mode ? -1 : 1)));
        return I;
      }
      case dec: {
        Slot& s = slot(O, 255 - int_of(x));
        if (s.vitality > 0) s.vitality = static_cast<int>(check(s.vitality + (zombie_mode ? 1 : -1)));
        return I;
      }
      case attack:
      case help: {
        Slot& payer = slot(P, int_of(fn.args[0]));
        std::int64_t n = int_of(x);
        payer.vitality = static_cast<int>(check(payer.vitality - n));
        std::int64_t j = int_of(fn.args[1]);
        bool is_attack = fn.card == attack;
        Slot& target = is_attack ? slot(O, 255 - j) : slot(P, j);
        if (target.vitality > 0) {
          std::int64_t d = (is_attack ? 9 : 11) * n / 10;
          bool up = is_attack == zombie_mode;
          target.vitality = static_cast<int>(bound(target.vitality + (up ? d : -d)));
        }
        return I;
      }
      case copy: return slot(O, int_of(x)).field;
      case revive: {
        Slot& s = slot(P, int_of(x));
        if (s.vitality <= 0) s.vitality = 1;
        return I;
      }
      case zombie: {
        Slot& s = slot(O, 255 - int_of(fn.args[0]));
        if (s.vitality > 0) throw Fail::error;
        s.field = x;
        s.vitality = -1;
        return I;
      }
    }
    throw Fail::error;  // not reached: the zero card is a number
  }

  // One evaluation with a fresh budget, like the referee's.
  int evaluate(int p, bool zombie_flag, int f, int x) {
    proponent = p;
    zombie_mode = zombie_flag;
    apps_left = 1000;
    return apply(f, x);
  }

  // A move of p on slot i: the dead-slot rule, the evaluation, the repair.
  // Returns the failure, if any.
  bool move(int p, int i, int f, int x, Fail& why) {
    Slot& s = board[p][static_cast<std::size_t>(i)];
    try {
      if (s.vitality <= 0) throw Fail::error;
      s.field = evaluate(p, false, f, x);
      return true;
    } catch (Fail fail) {
      why = fail;
      if (s.vitality >= 0) s.field = I;
      return false;
    }
  }

  void zombie_phase(int p) {
    for (Slot& s : board[p]) {
      if (s.vitality >= 0) continue;
      try {
        evaluate(p, true, s.field, I);
      } catch (Fail) {
      }
      s.field = I;
      s.vitality = 0;
    }
  }

  // The printed form, cut after `limit` bytes. No recursion: forms nest
  // arbitrarily deep.
  std::string printed(int v, std::size_t limit) const {
    std::string out;
    struct Frame {
      int node;
      int next;
    };
    std::vector<Frame> stack{{v, -1}};
    while (!stack.empty() && out.size() < limit) {
      Frame& top = stack.back();
      const Node& node = nodes[static_cast<std::size_t>(top.node)];
      if (top.next == -1) {
        out += node.number ? std::to_string(node.n) : std::string(names[node.card]);
        top.next = 0;
      } else {
        out += ')';
      }
      if (top.next < (node.number ? 0 : node.argc)) {
        out += '(';
        int arg = node.args[top.next++];
        stack.push_back({arg, -1});
      } else {
        stack.pop_back();
      }
    }
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  // The full printed length, saturating far above anything that matters.
  std::uint64_t printed_length(int v) {
    lengths.resize(nodes.size(), 0);
    std::vector<int> stack{v};
    while (!stack.empty()) {
      int top = stack.back();
      if (lengths[top]) {
        stack.pop_back();
        continue;
      }
      const Node& node = nodes[top];
      if (node.number) {
        lengths[top] = std::to_string(node.n).size();
        stack.pop_back();
        continue;
      }
      bool ready = true;
      for (int a = 0; a < node.argc; ++a)
        if (!lengths[node.args[a]]) {
          stack.push_back(node.args[a]);
          ready = false;
        }
      if (!ready) continue;
      std::uint64_t length = std::string(names[node.card]).size();
      for (int a = 0; a < node.argc; ++a) length = std::min<std::uint64_t>(length + lengths[node.args[a]] + 2, 1ull << 62);
      lengths[top] = length;
      stack.pop_back();
    }
    return lengths[v];
  }

 private:
  std::vector<std::uint64_t> lengths;
};

}  // namespace reference
