/*
 * Compiles a regular expression into a small instruction program and matches a whole input against
 * it, byte by byte. Regexp::compile parses the source into a tree of nodes, has the program size
 * computed from that tree, and only then emits instructions. Regexp::match runs the program by
 * depth-first search, with a bitmap of states already tried that bounds the work, and turns the
 * recorded capture slots into views of the input. The slot numbering 2 * group and 2 * group + 1
 * ties the emitter, the search and match() together.
 */
#include "support/regexp.hpp"

#include <utility>

namespace talvo::support {

using ByteSet = std::bitset<256>;

namespace {

// ---------------------------------------------------------------- syntax tree

struct Node {
  enum Kind { Empty, Set, Concat, Alternation, Repeat, Group, Begin, End, WordBoundary, NotWordBoundary };
  Kind kind = Empty;
  ByteSet set;                  // Set
  std::vector<Node> children;   // Concat, Alternation; Repeat and Group hold one
  std::uint64_t min = 0, max = 0;  // Repeat; max == kUnbounded for no upper bound
  bool greedy = true;
  std::uint32_t group = 0;      // Group: its index
  std::uint32_t groups_begin = 0, groups_end = 0;  // Repeat: the groups inside it
};

constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};
// Nesting deeper than this is refused rather than parsed by deep recursion.
constexpr int kMaxDepth = 200;

ByteSet range(unsigned char lo, unsigned char hi) {
  ByteSet s;
  for (unsigned c = lo; c <= hi; ++c) s.set(c);
  return s;
}
ByteSet single(unsigned char c) {
  ByteSet s;
  s.set(c);
  return s;
}
ByteSet digits() { return range('0', '9'); }
ByteSet word_chars() { return range('a', 'z') | range('A', 'Z') | digits() | single('_'); }
ByteSet spaces() { return range('\t', '\r') | single(' '); }
// Any character but the line terminators.
ByteSet dot() { return ~(single('\n') | single('\r')); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool is_ascii_alnum(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// An upper-case ASCII letter lies 32 below its lower-case form; if either is in the set, both end
// up in it. Other bytes stay as they are.
ByteSet fold_case(ByteSet s) {
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    if (s.test(c) || s.test(c - 32)) {
      s.set(c);
      s.set(c - 32);
    }
  }
  return s;
}

// Recursive descent: disjunction() calls alternative(), that calls term(), and term() calls
// atom(), which returns to disjunction() for a group. After a failure the methods return
// placeholder nodes, so a node means nothing until failed() has been checked; parse() turns the
// stored error into the result.
class Parser {
 public:
  Parser(std::string_view source, bool ignore_case) : s_(source), ignore_case_(ignore_case) {}

  Result<Node> parse(std::uint32_t& group_count) {
    Node n = disjunction(0);
    // An alternative stops only at '|', ')' or the end, and the disjunction takes every '|'.
    if (error_.empty() && !at_end()) fail("unmatched ')'");
    if (!error_.empty()) return make_error(error_);
    group_count = groups_;
    return n;
  }

 private:
  // Keeps the first reason, so failures reported while the recursion unwinds do not hide the
  // original one.
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  bool failed() const { return !error_.empty(); }
  bool at_end() const { return i_ >= s_.size(); }
  // Gives '\0' past the end, the same as a real zero byte in the pattern, so callers that must
  // tell them apart also ask at_end().
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  Node disjunction(int depth) {
    if (depth > kMaxDepth) {
      fail("groups nested too deeply");
      return {};
    }
    Node first = alternative(depth);
    if (at_end() || peek() != '|') return first;
    Node alt;
    alt.kind = Node::Alternation;
    alt.children.push_back(std::move(first));
    while (!failed() && !at_end() && peek() == '|') {
      ++i_;
      alt.children.push_back(alternative(depth));
    }
    return alt;
  }

  Node alternative(int depth) {
    Node seq;
    seq.kind = Node::Concat;
    while (!failed() && !at_end() && peek() != '|' && peek() != ')') seq.children.push_back(term(depth));
    // An empty alternative stays a Concat without children, which emits nothing; that is how "a|"
    // also accepts the empty text.
    if (seq.children.size() == 1) return std::move(seq.children.front());
    return seq;
  }

  // Reads "{n}", "{n,}" or "{n,m}" at i_ without moving when it is not one.
  bool braced_quantifier(std::uint64_t& min, std::uint64_t& max) {
    std::size_t j = i_ + 1;
    auto number = [&](std::uint64_t& out) {
      std::size_t start = j;
      out = 0;
      while (j < s_.size() && is_digit(s_[j])) {
        // Saturates: any count this large is refused for the program size anyway.
        if (out < (std::uint64_t{1} << 40)) out = out * 10 + static_cast<std::uint64_t>(s_[j] - '0');
        ++j;
      }
      return j > start;
    };
    // The lower bound needs at least one digit, so "{,5}" is no quantifier, while "{2,}" leaves
    // the upper bound open.
    if (!number(min)) return false;
    max = min;
    if (j < s_.size() && s_[j] == ',') {
      ++j;
      if (!number(max)) max = kUnbounded;
    }
    if (j >= s_.size() || s_[j] != '}') return false;
    // i_ moves only here, once the closing brace is seen; callers rely on it to read the '{' as a
    // literal otherwise.
    i_ = j + 1;
    return true;
  }

  Node term(int depth) {
    Node atom_node;
    char c = peek();
    if (c == '^' || c == '$') {
      ++i_;
      atom_node.kind = c == '^' ? Node::Begin : Node::End;
      return assertion_without_quantifier(std::move(atom_node));
    }
    // Tested before atom(), whose escape() refuses \b and \B outside a class.
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      atom_node.kind = peek(1) == 'b' ? Node::WordBoundary : Node::NotWordBoundary;
      i_ += 2;
      return assertion_without_quantifier(std::move(atom_node));
    }
    atom_node = atom(depth);
    if (failed()) return {};
    std::uint64_t min = 0, max = 0;
    bool quantified = true;
    c = peek();  // '\0' at the end, which is no quantifier
    if (c == '*') {
      ++i_;
      min = 0, max = kUnbounded;
    } else if (c == '+') {
      ++i_;
      min = 1, max = kUnbounded;
    } else if (c == '?') {
      ++i_;
      min = 0, max = 1;
    } else if (c == '{' && braced_quantifier(min, max)) {
      if (min > max) fail("repetition count out of order");
    } else {
      quantified = false;
    }
    // A '{' that starts no valid count stays unread and becomes a literal in the next call, so
    // "a{x" matches those three characters.
    if (!quantified) return atom_node;
    Node rep;
    rep.kind = Node::Repeat;
    rep.min = min;
    rep.max = max;
    if (!at_end() && peek() == '?') {
      ++i_;
      rep.greedy = false;
    }
    // Groups are numbered as they open, so those inside the atom form the half-open range from
    // groups_before_atom_ to groups_. In "(a)(b(c))*" the repeated atom has groups 1 and 2, so the
    // range is 1 to 3.
    rep.groups_begin = groups_before_atom_;
    rep.groups_end = groups_;
    rep.children.push_back(std::move(atom_node));
    return rep;
  }

  Node assertion_without_quantifier(Node n) {
    char c = peek();
    std::uint64_t a, b;
    // braced_quantifier() moves i_ on success, so the position is put back afterwards; "^{x" goes
    // on with a literal '{'.
    std::size_t save = i_;
    if (c == '*' || c == '+' || c == '?' || (c == '{' && braced_quantifier(a, b))) fail("nothing to repeat");
    i_ = save;
    return n;
  }

  Node set_node(ByteSet s) {
    Node n;
    n.kind = Node::Set;
    n.set = ignore_case_ ? fold_case(s) : s;
    return n;
  }

  Node atom(int depth) {
    groups_before_atom_ = groups_;
    char c = peek();
    switch (c) {
      case '*':
      case '+':
      case '?':
        fail("nothing to repeat");
        return {};
      case '{': {
        std::uint64_t a, b;
        std::size_t save = i_;
        if (braced_quantifier(a, b)) {
          fail("nothing to repeat");
          return {};
        }
        i_ = save + 1;
        return set_node(single('{'));
      }
      case '.':
        ++i_;
        return set_node(dot());
      case '[':
        return character_class();
      case '\\': {
        ++i_;
        ByteSet s;
        if (!escape(s, false)) return {};
        return set_node(s);
      }
      case '(': {
        ++i_;
        bool capture = true;
        if (peek() == '?') {
          if (peek(1) == ':') {
            capture = false;
            i_ += 2;
          } else if (peek(1) == '=' || peek(1) == '!' || (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!'))) {
            fail("look-ahead and look-behind are not supported");
            return {};
          } else if (peek(1) == '<') {
            fail("named groups are not supported");
            return {};
          } else {
            fail("invalid group");
            return {};
          }
        }
        std::uint32_t index = groups_;
        if (capture) ++groups_;
        Node inner = disjunction(depth + 1);
        if (failed()) return {};
        if (at_end() || peek() != ')') {
          fail("unclosed group");
          return {};
        }
        ++i_;
        // A repetition of this group must clear the groups opened inside it.
        groups_before_atom_ = index;
        // A non-capturing group leaves no node of its own; its content goes straight to the caller
        // as one atom.
        if (!capture) return inner;
        Node g;
        g.kind = Node::Group;
        g.group = index;
        g.children.push_back(std::move(inner));
        return g;
      }
      default:
        ++i_;
        return set_node(single(static_cast<unsigned char>(c)));
    }
  }

  // After a backslash: one character or class escape into `out`.
  bool escape(ByteSet& out, bool in_class) {
    if (at_end()) {
      fail("trailing backslash");
      return false;
    }
    char c = s_[i_++];
    switch (c) {
      case 'd': out = digits(); return true;
      case 'D': out = ~digits(); return true;
      case 'w': out = word_chars(); return true;
      case 'W': out = ~word_chars(); return true;
      case 's': out = spaces(); return true;
      case 'S': out = ~spaces(); return true;
      case 'f': out = single('\f'); return true;
      case 'n': out = single('\n'); return true;
      case 'r': out = single('\r'); return true;
      case 't': out = single('\t'); return true;
      case 'v': out = single('\v'); return true;
      case 'b':
        if (in_class) {
          out = single('\b');
          return true;
        }
        break;
      case '0':
        if (!is_digit(peek())) {
          out = single('\0');
          return true;
        }
        fail("octal escapes are not supported");
        return false;
      case 'c': {
        char l = peek();
        if ((l | 0x20) >= 'a' && (l | 0x20) <= 'z') {
          ++i_;
          // Both cases give the same control byte: 'J' is 74 and 'j' is 106, and each leaves 10,
          // the line feed.
          out = single(static_cast<unsigned char>(l % 32));
          return true;
        }
        fail("invalid control escape");
        return false;
      }
      case 'x':
      case 'u': {
        std::size_t n = c == 'x' ? 2 : 4;
        unsigned value = 0;
        for (std::size_t k = 0; k < n; ++k) {
          if (!is_hex(peek())) {
            fail(std::string("invalid \\") + c + " escape");
            return false;
          }
          value = value * 16 + static_cast<unsigned>(hex_value(s_[i_++]));
        }
        // Matching goes byte by byte, so an escape must name a character that is one byte in
        // UTF-8.
        if (value >= 0x80) {
          fail("escapes of non-ASCII characters are not supported");
          return false;
        }
        out = single(static_cast<unsigned char>(value));
        return true;
      }
      default:
        break;
    }
    if (is_digit(c)) {
      fail("back-references are not supported");
      return false;
    }
    if (is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80) {
      fail(std::string("unknown escape \\") + c);
      return false;
    }
    out = single(static_cast<unsigned char>(c));  // a syntax or other punctuation character
    return true;
  }

  // A ']' straight after the opening closes the class, so "[]" has no members and matches nothing,
  // while "[^]" matches any byte.
  Node character_class() {
    ++i_;  // '['
    bool negate = false;
    if (peek() == '^') {
      negate = true;
      ++i_;
    }
    ByteSet members;
    while (true) {
      if (at_end()) {
        fail("unclosed character class");
        return {};
      }
      if (peek() == ']') {
        ++i_;
        break;
      }
      ByteSet lo;
      bool lo_single = class_atom(lo);
      if (failed()) return {};
      // A '-' before the closing ']' is an ordinary member, as in "[a-]". The length test keeps
      // class_atom() from reading past the end for a pattern such as "[a-".
      if (peek() == '-' && peek(1) != ']' && i_ + 1 < s_.size()) {
        ++i_;
        ByteSet hi;
        bool hi_single = class_atom(hi);
        if (failed()) return {};
        if (!lo_single || !hi_single) {
          fail("a class escape cannot bound a range");
          return {};
        }
        unsigned a = first_of(lo), b = first_of(hi);
        if (a > b) {
          fail("character range out of order");
          return {};
        }
        members |= range(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
      } else {
        members |= lo;
      }
    }
    // Folding has to come before the negation: ignoring case, "[^a]" must leave out both 'a' and
    // 'A', whereas folding the negated set would bring 'a' back through 'A'.
    if (ignore_case_) members = fold_case(members);
    Node n;
    n.kind = Node::Set;
    n.set = negate ? ~members : members;
    return n;
  }

  static unsigned first_of(const ByteSet& s) {
    for (unsigned c = 0; c < 256; ++c)
      if (s.test(c)) return c;
    return 0;
  }

  // One member of a class; returns whether it is a single character (a range bound).
  bool class_atom(ByteSet& out) {
    char c = s_[i_++];
    if (c != '\\') {
      out = single(static_cast<unsigned char>(c));
      return true;
    }
    if (peek() == '-') {
      ++i_;
      out = single('-');
      return true;
    }
    if (!escape(out, true)) return false;
    // An escape such as \n has one member and can bound a range; \d has ten and cannot.
    return out.count() == 1;
  }

  std::string_view s_;
  bool ignore_case_;
  std::size_t i_ = 0;
  std::uint32_t groups_ = 0;
  // The value of groups_ before the last finished atom, read by term() to find the groups a
  // repetition has to clear.
  std::uint32_t groups_before_atom_ = 0;
  std::string error_;
};

}  // namespace

// ---------------------------------------------------------------- program

class RegexpCompiler {
 public:
  explicit RegexpCompiler(Regexp& re) : re_(re) {}

  // The number of instructions a node compiles to, saturating past the limit.
  static std::uint64_t size_of(const Node& n) {
    // Totals stop one past the limit, which is enough for compile() to refuse them and keeps the
    // sums from wrapping.
    constexpr std::uint64_t cap = Regexp::kMaxProgramSize + 1;
    auto add = [&](std::uint64_t a, std::uint64_t b) { return a + b > cap ? cap : a + b; };
    switch (n.kind) {
      case Node::Empty: return 0;
      case Node::Concat: {
        std::uint64_t total = 0;
        for (const auto& c : n.children) total = add(total, size_of(c));
        return total;
      }
      case Node::Alternation: {
        std::uint64_t total = 0;
        // Two for the Split and Jump around an alternative. The last one emits neither, so the
        // total is an upper bound.
        for (const auto& c : n.children) total = add(total, add(size_of(c), 2));
        return total;
      }
      case Node::Group: return add(size_of(n.children[0]), 2);
      case Node::Repeat: {
        // min copies of the body, then a loop (split, body, jump) or max - min optional
        // copies (split, body).
        std::uint64_t body = add(size_of(n.children[0]), n.groups_end > n.groups_begin ? 1 : 0);
        auto times = [&](std::uint64_t count, std::uint64_t each) {
          // Dividing first avoids an overflowing product, since a count can be far larger than the
          // limit.
          if (each != 0 && count > cap / each) return cap;
          return count * each > cap ? cap : count * each;
        };
        std::uint64_t mandatory = times(n.min, body);
        if (n.max == kUnbounded) return add(mandatory, add(body, 2));
        // For "a{2,4}" this is 2 mandatory bytes plus 2 optional copies of Split and body: 2 + 2 *
        // 2 = 6 instructions.
        return add(mandatory, times(n.max - n.min, add(body, 1)));
      }
      default: return 1;
    }
  }

  void emit_node(const Node& n) {
    switch (n.kind) {
      case Node::Empty: return;
      case Node::Set: {
        if (n.set.count() == 1) {
          unsigned c = 0;
          while (!n.set.test(c)) ++c;
          emit({Regexp::Op::Byte, c, 0});
        } else {
          re_.classes_.push_back(n.set);
          emit({Regexp::Op::Class, static_cast<std::uint32_t>(re_.classes_.size() - 1), 0});
        }
        return;
      }
      case Node::Concat:
        for (const auto& c : n.children) emit_node(c);
        return;
      case Node::Alternation: {
        std::vector<std::size_t> jumps;
        for (std::size_t k = 0; k < n.children.size(); ++k) {
          std::size_t split = 0;
          bool last = k + 1 == n.children.size();
          // x leads into this alternative and y to the next one, so earlier alternatives win.
          // "a|b" becomes 0 Split 1 3, 1 Byte a, 2 Jump 4, 3 Byte b, with 4 the next free place.
          if (!last) split = emit({Regexp::Op::Split, 0, 0});
          if (!last) re_.program_[split].x = here();
          emit_node(n.children[k]);
          if (!last) {
            jumps.push_back(emit({Regexp::Op::Jump, 0, 0}));
            re_.program_[split].y = here();
          }
        }
        for (auto j : jumps) re_.program_[j].x = here();
        return;
      }
      case Node::Group:
        emit({Regexp::Op::Save, 2 * n.group, 0});
        emit_node(n.children[0]);
        emit({Regexp::Op::Save, 2 * n.group + 1, 0});
        return;
      case Node::Repeat: {
        const Node& body = n.children[0];
        auto iteration = [&] {
          // Each iteration starts with the captures of the groups inside it unset.
          if (n.groups_end > n.groups_begin) emit({Regexp::Op::Clear, 2 * n.groups_begin, 2 * n.groups_end});
          emit_node(body);
        };
        for (std::uint64_t k = 0; k < n.min; ++k) iteration();
        if (n.max == kUnbounded) {
          // The split is emitted blank and filled in by branch() once the exit is known. Greedy
          // "a*" becomes 0 Split 1 3, 1 Byte a, 2 Jump 0; the lazy form has Split 3 1.
          std::size_t loop = emit({Regexp::Op::Split, 0, 0});
          std::size_t body_start = here();
          iteration();
          emit({Regexp::Op::Jump, static_cast<std::uint32_t>(loop), 0});
          branch(loop, body_start, here(), n.greedy);
          return;
        }
        std::vector<std::size_t> splits;
        for (std::uint64_t k = n.min; k < n.max; ++k) {
          splits.push_back(emit({Regexp::Op::Split, 0, 0}));
          re_.program_[splits.back()].x = here();  // the body; the exit is set below
          iteration();
        }
        // Every optional copy exits to the same place after the last one, since declining one copy
        // declines the rest.
        for (auto s : splits) branch(s, re_.program_[s].x, here(), n.greedy);
        return;
      }
      case Node::Begin: emit({Regexp::Op::Begin, 0, 0}); return;
      case Node::End: emit({Regexp::Op::End, 0, 0}); return;
      case Node::WordBoundary: emit({Regexp::Op::WordBoundary, 0, 0}); return;
      case Node::NotWordBoundary: emit({Regexp::Op::NotWordBoundary, 0, 0}); return;
    }
  }

  void finish() { emit({Regexp::Op::Match, 0, 0}); }

 private:
  std::size_t here() const { return re_.program_.size(); }
  std::size_t emit(Regexp::Instruction i) {
    re_.program_.push_back(i);
    return re_.program_.size() - 1;
  }
  // A split tries the body first when greedy, the exit first when lazy.
  void branch(std::size_t split, std::size_t body, std::size_t exit, bool greedy) {
    re_.program_[split].x = static_cast<std::uint32_t>(greedy ? body : exit);
    re_.program_[split].y = static_cast<std::uint32_t>(greedy ? exit : body);
  }

  Regexp& re_;
};

// A lone Match at the start accepts only the empty input.
Regexp::Regexp() { program_.push_back({Op::Match, 0, 0}); }

Result<Regexp> Regexp::compile(std::string_view source, bool ignore_case) {
  std::uint32_t groups = 0;
  auto tree = Parser(source, ignore_case).parse(groups);
  if (!tree) return Error{tree.error()};
  // Checked before anything is emitted, as nested counts multiply: "((a{99}){99}){99}" needs about
  // a million instructions. The 1 is the final Match.
  if (RegexpCompiler::size_of(*tree) + 1 > kMaxProgramSize) return make_error("regular expression too large");
  Regexp re;
  re.program_.clear();
  re.group_count_ = groups;
  RegexpCompiler compiler(re);
  compiler.emit_node(*tree);
  compiler.finish();
  return re;
}

// A depth-first search in the priority order of a backtracking engine, with one
// difference: a (instruction, position) pair already tried is not tried again. Without
// back-references, what happens from such a pair does not depend on how it was reached,
// so a pair that led nowhere before leads nowhere now; and a pair reached again before
// its first try has finished is a repetition that matched nothing, which may not repeat.
std::optional<std::vector<int>> Regexp::run(std::string_view input, bool captures) const {
  const std::size_t n = input.size();
  const std::size_t width = n + 1;
  // One bit for each pair of instruction and position, with positions running from 0 to n
  // inclusive. Ten instructions on a 6-byte input take 70 bits, held in two words. No pair is
  // executed twice, so the work is bounded by this size.
  std::vector<std::uint64_t> tried((program_.size() * width + 63) / 64, 0);
  // -1 marks a slot as unset. Without captures the vector stays empty, so Save and Clear must not
  // touch it.
  std::vector<int> slots(captures ? 2 * group_count_ : 0, -1);
  // A place to resume: the instruction, the input position, and how long the undo log was when the
  // choice was made.
  struct Choice {
    std::uint32_t pc;
    std::uint32_t pos;
    std::size_t undo;
  };
  std::vector<Choice> choices{{0, 0, 0}};
  std::vector<std::pair<std::uint32_t, int>> undo;
  auto word_at = [&](std::size_t i) {
    if (i >= n) return false;
    unsigned char c = static_cast<unsigned char>(input[i]);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (!choices.empty()) {
    Choice choice = choices.back();
    choices.pop_back();
    // Takes back the slot changes made after this choice, newest first, so a slot changed twice
    // ends with its oldest value.
    while (undo.size() > choice.undo) {
      slots[undo.back().first] = undo.back().second;
      undo.pop_back();
    }
    std::uint32_t pc = choice.pc;
    std::size_t pos = choice.pos;
    while (true) {
      std::size_t bit = pc * width + pos;
      // Leaving the inner loop here, as with a failed test, goes back to the most recent choice
      // still open.
      if (tried[bit / 64] & (std::uint64_t{1} << (bit % 64))) break;
      tried[bit / 64] |= std::uint64_t{1} << (bit % 64);
      const Instruction& in = program_[pc];
      bool ok = true;
      switch (in.op) {
        case Op::Byte:
          ok = pos < n && static_cast<unsigned char>(input[pos]) == in.x;
          if (ok) ++pos;
          ++pc;
          break;
        case Op::Class:
          ok = pos < n && classes_[in.x].test(static_cast<unsigned char>(input[pos]));
          if (ok) ++pos;
          ++pc;
          break;
        case Op::Split:
          // The second way is stored and the first followed at once. Being a stack, choices brings
          // back the latest stored way first, which gives the priority order.
          choices.push_back({in.y, static_cast<std::uint32_t>(pos), undo.size()});
          pc = in.x;
          break;
        case Op::Jump:
          pc = in.x;
          break;
        case Op::Save:
          if (captures) {
            undo.emplace_back(in.x, slots[in.x]);
            slots[in.x] = static_cast<int>(pos);
          }
          ++pc;
          break;
        // With "(?:(a)|b)*" on "ab", the second round clears what the first captured, so the group
        // is reported as unset, not as "a".
        case Op::Clear:
          if (captures)
            for (std::uint32_t s = in.x; s < in.y; ++s)
              if (slots[s] != -1) {
                undo.emplace_back(s, slots[s]);
                slots[s] = -1;
              }
          ++pc;
          break;
        case Op::Begin:
          ok = pos == 0;
          ++pc;
          break;
        case Op::End:
          ok = pos == n;
          ++pc;
          break;
        case Op::WordBoundary:
        case Op::NotWordBoundary: {
          // Positions before the start and past the end count as non-word, so a boundary lies at 0
          // when the first byte is a word character.
          bool boundary = (pos > 0 && word_at(pos - 1)) != word_at(pos);
          ok = boundary == (in.op == Op::WordBoundary);
          ++pc;
          break;
        }
        case Op::Match:
          // Success needs the whole input used up. "a|ab" on "ab" arrives here first at position
          // 1, fails, and gets through by the second alternative.
          if (pos == n) return slots;
          ok = false;
          break;
      }
      if (!ok) break;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::optional<std::string_view>>> Regexp::match(std::string_view input) const {
  auto slots = run(input, true);
  if (!slots) return std::nullopt;
  std::vector<std::optional<std::string_view>> groups(group_count_);
  for (std::size_t g = 0; g < group_count_; ++g) {
    // A group that took no part keeps -1 and stays nullopt, while one that matched nothing gives
    // an empty view. The views point into input, which must outlive them.
    int b = (*slots)[2 * g], e = (*slots)[2 * g + 1];
    if (b >= 0 && e >= b) groups[g] = input.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
  }
  return groups;
}

}  // namespace talvo::support
