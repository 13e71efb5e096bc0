#pragma once

#include <algorithm>
#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "base/name_set.h"

namespace quorvel {

// The settings records of the rules, one of each record type: as configured, or as the
// record's own member initialisers default it.
class RuleSettings {
 public:
  template <class Record>
  const Record& of() const {
    const auto held = records_.find(typeid(Record));
    if (held == records_.end()) {
      static const Record kDefaults{};
      return kDefaults;
    }
    return *std::any_cast<Record>(&held->second);
  }

  template <class Record>
  Record& edit() {
    std::any& held = records_[typeid(Record)];
    if (!held.has_value()) held = Record{};
    return *std::any_cast<Record>(&held);
  }

 private:
  std::map<std::type_index, std::any> records_;
};

// A value as a configuration writes it: a count, strings, a word, or a boolean.
using SettingValue = std::variant<std::uint64_t, std::vector<std::string>, std::string, bool>;

// What a written string must be, when it is not that; nothing when it is.
using ValueCheck = std::optional<std::string_view> (*)(std::string_view value);

// What a setting's key holds, following from the type of the record member it fills: a
// count, a set of names added to those the record holds already, a list of strings, a
// boolean, or one of a few words, each naming a value of an enumeration.
enum class SettingType : std::uint8_t { Count, Names, List, Boolean, Choice };

// What a row checks and keeps of each string it is given.
struct StringRules {
  ValueCheck check = nullptr;
  // The string kept for one written; none drops it.
  std::optional<std::string> (*kept)(std::string_view value) = nullptr;
  // Why a string, valid as written, can match nothing; none when it can.
  std::optional<std::string_view> (*matches_nothing)(std::string_view value) = nullptr;
};

// One setting of a rule's table beyond `enabled`: its key, and the member of the rule's
// settings record that it fills. The member's initialiser is the setting's default.
struct SettingRow {
  std::string_view key;
  SettingType type;
  // For a choice: the words, in the order of the enumeration's values.
  std::span<const std::string_view> words;
  StringRules strings;
  // Names the member the row fills, for `setting_key`.
  std::string_view member;
  // Puts a value read for the row into its member of `settings`.
  void (*apply)(const SettingRow& row, RuleSettings& settings, const SettingValue& value);
  // The value the member holds, as a configuration would write it; a set of names sorted.
  SettingValue (*value)(const SettingRow& row, const RuleSettings& settings);
};

namespace setting_detail {

// A name of the member `Member` that differs from every other member's and that constant
// evaluation can compare: the compilers spell the template argument in it. (Addresses of
// distinct functions or objects are not constants under the sanitizers.)
template <auto Member>
constexpr std::string_view member_id() {
  return __PRETTY_FUNCTION__;
}

template <class>
struct MemberOf;

template <class Record, class Field>
struct MemberOf<Field Record::*> {
  using RecordType = Record;
  using FieldType = Field;
};

template <class Field>
constexpr SettingType type_of() {
  if constexpr (std::is_same_v<Field, std::size_t>) {
    return SettingType::Count;
  } else if constexpr (std::is_same_v<Field, NameSet>) {
    return SettingType::Names;
  } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
    return SettingType::List;
  } else if constexpr (std::is_same_v<Field, bool>) {
    return SettingType::Boolean;
  } else {
    static_assert(std::is_enum_v<Field>, "a setting is a count, names, strings, a flag or a word");
    return SettingType::Choice;
  }
}

template <auto Member>
void apply(const SettingRow& row, RuleSettings& settings, const SettingValue& value) {
  using Of = MemberOf<decltype(Member)>;
  using Field = typename Of::FieldType;
  Field& field = settings.edit<typename Of::RecordType>().*Member;
  if constexpr (std::is_same_v<Field, std::size_t>) {
    field = static_cast<std::size_t>(std::get<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<Field, NameSet>) {
    const auto& names = std::get<std::vector<std::string>>(value);
    field.insert(names.begin(), names.end());
  } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
    for (const std::string& written : std::get<std::vector<std::string>>(value)) {
      const std::optional<std::string> kept =
          row.strings.kept ? row.strings.kept(written) : written;
      if (kept) field.push_back(*kept);
    }
  } else if constexpr (std::is_same_v<Field, bool>) {
    field = std::get<bool>(value);
  } else {
    const auto word = std::ranges::find(row.words, std::get<std::string>(value));
    field = static_cast<Field>(word - row.words.begin());
  }
}

template <auto Member>
SettingValue value(const SettingRow& row, const RuleSettings& settings) {
  using Of = MemberOf<decltype(Member)>;
  using Field = typename Of::FieldType;
  const Field& field = settings.of<typename Of::RecordType>().*Member;
  if constexpr (std::is_same_v<Field, std::size_t>) {
    return std::uint64_t{field};
  } else if constexpr (std::is_same_v<Field, NameSet>) {
    std::vector<std::string> names(field.begin(), field.end());
    std::ranges::sort(names);
    return names;
  } else if constexpr (std::is_same_v<Field, std::vector<std::string>> ||
                       std::is_same_v<Field, bool>) {
    return field;
  } else {
    return std::string(row.words[static_cast<std::size_t>(field)]);
  }
}

}  // namespace setting_detail

// The row of the key `key` filling `Member`, a count, names, strings or a flag.
template <auto Member>
constexpr SettingRow setting(std::string_view key, StringRules strings = {}) {
  constexpr SettingType type =
      setting_detail::type_of<typename setting_detail::MemberOf<decltype(Member)>::FieldType>();
  static_assert(type != SettingType::Choice, "a choice names its words");
  return SettingRow{key,
                    type,
                    {},
                    strings,
                    setting_detail::member_id<Member>(),
                    &setting_detail::apply<Member>,
                    &setting_detail::value<Member>};
}

// The row of the key `key` filling the enumeration `Member` with the value of the word
// written, `words` naming the enumeration's values in order.
template <auto Member>
constexpr SettingRow choice(std::string_view key, std::span<const std::string_view> words) {
  static_assert(
      setting_detail::type_of<typename setting_detail::MemberOf<decltype(Member)>::FieldType>() ==
      SettingType::Choice);
  return SettingRow{key,
                    SettingType::Choice,
                    words,
                    {},
                    setting_detail::member_id<Member>(),
                    &setting_detail::apply<Member>,
                    &setting_detail::value<Member>};
}

// The key of the row of `rows` that fills `Member`; a row that none fills does not compile.
template <auto Member>
consteval std::string_view setting_key(std::span<const SettingRow> rows) {
  for (const SettingRow& row : rows) {
    if (row.member == setting_detail::member_id<Member>()) return row.key;
  }
  throw "no row fills the member";
}

// A rule's rows, in the order they are read.
template <class... Rows>
constexpr std::array<SettingRow, sizeof...(Rows)> setting_rows(Rows... rows) {
  return {rows...};
}

}  // namespace quorvel
