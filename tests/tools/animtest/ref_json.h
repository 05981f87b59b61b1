// A small JSON value for the self-test's tests: references are built as a
// tree from what the landed readers decode, mutated one way per case and
// written out as text for RefDocument. Numbers are written so that they read
// back exactly (17 significant digits).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace hv::test {

// Holds one JSON value as a tagged tree: kind_ says which of the value fields counts, and arrays
// and objects hold further RefJson values by value, so copying a node copies its whole subtree. A
// test grows the tree through the converting constructors, Push, Add and operator[], changes it in
// place through the references that operator[] returns, and ends with Dump, which walks the tree
// recursively into a single string. Names are searched in order from the front, so lookups and
// Erase meet the first of two equal names while Dump writes both.
class RefJson {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  RefJson() = default;
  // An exact match for nullptr, which would otherwise pick the const char* constructor and build a
  // string from a null pointer.
  RefJson(std::nullptr_t) {}
  RefJson(bool b) : kind_(Kind::Bool), bool_(b) {}
  RefJson(double n) : kind_(Kind::Number), number_(n) {}
  RefJson(float n) : RefJson(static_cast<double>(n)) {}
  // Integers are held as double, so magnitudes above 2^53 may be rounded before they are written.
  RefJson(int n) : RefJson(static_cast<double>(n)) {}
  RefJson(std::int64_t n) : RefJson(static_cast<double>(n)) {}
  RefJson(std::uint32_t n) : RefJson(static_cast<double>(n)) {}
  RefJson(std::uint64_t n) : RefJson(static_cast<double>(n)) {}
  // Needed beside the string overloads: without it a literal would convert to bool, since a
  // pointer's built-in conversion beats one through a class.
  RefJson(const char* s) : kind_(Kind::String), string_(s) {}
  RefJson(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
  RefJson(std::string_view s) : kind_(Kind::String), string_(s) {}

  static RefJson Array(std::initializer_list<RefJson> items = {}) {
    RefJson j;
    j.kind_ = Kind::Array;
    j.items_ = items;
    return j;
  }
  static RefJson Object() {
    RefJson j;
    j.kind_ = Kind::Object;
    return j;
  }
  template <class T>
  static RefJson Numbers(const T& values, std::size_t n) {
    RefJson j = Array();
    for (std::size_t i = 0; i < n; ++i) j.Push(static_cast<double>(values[static_cast<int>(i)]));
    return j;
  }

  Kind kind() const { return kind_; }

  // Object member, added (null) when missing; turns a null into an object.
  RefJson& operator[](std::string_view key) {
    // Only a null changes kind here; a value of another kind keeps it, and Dump then ignores the
    // added member.
    if (kind_ == Kind::Null) kind_ = Kind::Object;
    for (auto& [k, v] : members_)
      if (k == key) return v;
    // Growing the vector can move the members, so a reference from an earlier call must not be
    // used after a new name is added.
    members_.emplace_back(std::string(key), RefJson());
    return members_.back().second;
  }
  RefJson& operator[](std::size_t i) { return items_.at(i); }
  // Adds a member even when one of that name exists (for duplicate keys).
  void Add(std::string key, RefJson value) { members_.emplace_back(std::move(key), std::move(value)); }
  void Erase(std::string_view key) {
    for (auto it = members_.begin(); it != members_.end(); ++it)
      if (it->first == key) {
        members_.erase(it);
        return;
      }
  }
  void Push(RefJson value) {
    if (kind_ == Kind::Null) kind_ = Kind::Array;
    items_.push_back(std::move(value));
  }
  void EraseAt(std::size_t i) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i)); }
  void Insert(std::size_t i, RefJson value) { items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(value)); }
  std::size_t size() const { return kind_ == Kind::Object ? members_.size() : items_.size(); }
  double number() const { return number_; }
  const std::string& text() const { return string_; }

  std::string Dump() const {
    std::string out;
    DumpTo(out);
    return out;
  }

 private:
  void DumpTo(std::string& out) const {
    switch (kind_) {
      case Kind::Null: out += "null"; break;
      case Kind::Bool: out += bool_ ? "true" : "false"; break;
      // Seventeen digits bring back the same double: 0.1 becomes 0.10000000000000001, while 3.0
      // becomes plain 3.
      case Kind::Number: out += fmt::format("{:.17g}", number_); break;
      case Kind::String: Quote(out, string_); break;
      case Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < items_.size(); ++i) {
          if (i) out += ',';
          items_[i].DumpTo(out);
        }
        out += ']';
        break;
      case Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
          if (i) out += ',';
          Quote(out, members_[i].first);
          out += ':';
          members_[i].second.DumpTo(out);
        }
        out += '}';
        break;
    }
  }
  static void Quote(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0.0;
  std::string string_;
  std::vector<RefJson> items_;
  // A vector of pairs rather than a map keeps the insertion order and lets Add store a name twice.
  std::vector<std::pair<std::string, RefJson>> members_;
};

}  // namespace hv::test
