/*
 * Turns studies, layout search results and calibration replications into byte strings, and turns
 * them back. Writer appends each value's raw bytes, with strings and vectors led by a 64-bit
 * count. Reader takes the bytes back in the same order, throws std::invalid_argument when they run
 * short, and end() refuses bytes left over. Each piece starts with its own 32-bit mark, so reading
 * bytes of another kind fails at once. Every bytes_of must put its fields in the order its reader
 * gets them.
 */
#include "engine/wire.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace selquant::wire {
namespace {

// Marks the start of each kind of piece, and its layout's version.
constexpr std::uint32_t kStudyMark = 0x53515331;        // "SQS1"
constexpr std::uint32_t kFoundMark = 0x53514631;        // "SQF1"
constexpr std::uint32_t kCalibrationMark = 0x53514331;  // "SQC1"

class Writer {
 public:
  // Only trivially copyable values are written, bit for bit, in the machine's byte order.
  template <class T>
  void put(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // The length comes first, and no terminator is written.
  void put(const std::string& s) {
    put(static_cast<std::uint64_t>(s.size()));
    out += s;
  }
  template <class T>
  void put(const std::vector<T>& v) {
    put(static_cast<std::uint64_t>(v.size()));
    for (const T& x : v)
      put(x);
  }
  // This lets point_fields drive a Writer and a Reader alike.
  template <class T>
  void operator()(const T& v) {
    put(v);
  }
  std::string out;
};

class Reader {
 public:
  // Only a view is held, so the bytes must outlive the Reader.
  explicit Reader(std::string_view in) : in_(in) {}
  template <class T>
  void get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    need(sizeof v);
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
  }
  void get(std::string& s) {
    const std::size_t n = size();
    need(n);
    s.assign(in_.data(), n);
    in_.remove_prefix(n);
  }
  template <class T>
  void get(std::vector<T>& v) {
    // size() has already refused a count above the bytes left, so a broken count cannot make this
    // resize huge.
    v.resize(size());
    for (T& x : v)
      get(x);
  }
  template <class T>
  void operator()(T& v) {
    get(v);
  }
  void end() const {
    if (!in_.empty()) throw std::invalid_argument("bytes left after the piece");
  }

 private:
  // This reads a 64-bit count and refuses one larger than the bytes that remain.
  std::size_t size() {
    std::uint64_t n = 0;
    get(n);
    if (n > in_.size()) throw std::invalid_argument("a piece cut short");
    return static_cast<std::size_t>(n);
  }
  void need(std::size_t n) const {
    if (n > in_.size()) throw std::invalid_argument("a piece cut short");
  }
  std::string_view in_;
};

// The numbers and the texts are both written for every column, whichever the flag says it holds.
void put_table(Writer& w, const Table& t) {
  w.put(static_cast<std::uint64_t>(t.columns.size()));
  for (const Column& c : t.columns) {
    w.put(c.name);
    w.put(static_cast<std::uint8_t>(c.is_text));
    w.put(c.values);
    w.put(c.text);
  }
}

Table get_table(Reader& r) {
  std::uint64_t n = 0;
  r.get(n);
  Table t;
  for (std::uint64_t i = 0; i < n; ++i) {
    Column c;
    std::uint8_t text = 0;
    r.get(c.name);
    r.get(text);
    c.is_text = text != 0;
    r.get(c.values);
    r.get(c.text);
    t.columns.push_back(std::move(c));
  }
  return t;
}

// A point's fields, written or read in one order.
template <class IO, class Point>
void point_fields(IO& io, Point& p) {
  io(p.structure);
  io(p.objectives);
  io(p.weights);
  io(p.retention);
  io(p.cost);
  io(p.utility);
  io(p.constrained);
  io(p.mean);
  io(p.p5);
  io(p.p95);
}

void check_mark(Reader& r, std::uint32_t want) {
  std::uint32_t mark = 0;
  r.get(mark);
  if (mark != want) throw std::invalid_argument("not a piece of this kind");
}

}  // namespace

std::string bytes_of(const Study& s) {
  Writer w;
  w.put(kStudyMark);
  // The flag is written as one byte, whatever the size of bool.
  w.put(static_cast<std::uint8_t>(s.complete));
  put_table(w, s.results);
  put_table(w, s.inputs);
  put_table(w, s.summary);
  w.put(s.counted);
  w.put(s.searched);
  // not_found is a fixed-size array, so it is written whole with no count.
  w.put(s.not_found);
  return std::move(w.out);
}

Study study_of(std::string_view bytes) {
  Reader r(bytes);
  check_mark(r, kStudyMark);
  Study s;
  std::uint8_t complete = 0;
  r.get(complete);
  s.complete = complete != 0;
  s.results = get_table(r);
  s.inputs = get_table(r);
  s.summary = get_table(r);
  r.get(s.counted);
  r.get(s.searched);
  r.get(s.not_found);
  // Trailing bytes mean the piece was not a study, so it is refused.
  r.end();
  return s;
}

std::string bytes_of(const LayoutSearch& f) {
  Writer w;
  w.put(kFoundMark);
  w.put(static_cast<std::uint64_t>(f.points.size()));
  for (const FrontPoint& p : f.points)
    point_fields(w, p);
  w.put(f.searched);
  w.put(f.evaluations);
  return std::move(w.out);
}

LayoutSearch layout_search_of(std::string_view bytes) {
  Reader r(bytes);
  check_mark(r, kFoundMark);
  LayoutSearch f;
  std::uint64_t n = 0;
  r.get(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    FrontPoint p;
    point_fields(r, p);
    f.points.push_back(std::move(p));
  }
  r.get(f.searched);
  r.get(f.evaluations);
  r.end();
  return f;
}

std::string bytes_of(const std::vector<Replication>& replications) {
  Writer w;
  w.put(kCalibrationMark);
  w.put(static_cast<std::uint64_t>(replications.size()));
  for (const Replication& r : replications) {
    w.put(r.promised);
    w.put(r.delivered);
  }
  return std::move(w.out);
}

std::vector<Replication> replications_of(std::string_view bytes) {
  Reader r(bytes);
  check_mark(r, kCalibrationMark);
  std::uint64_t n = 0;
  r.get(n);
  std::vector<Replication> out;
  for (std::uint64_t i = 0; i < n; ++i) {
    Replication one;
    r.get(one.promised);
    r.get(one.delivered);
    out.push_back(std::move(one));
  }
  r.end();
  return out;
}

}  // namespace selquant::wire
