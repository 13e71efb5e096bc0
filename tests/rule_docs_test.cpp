#include "rule_docs.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class FakeRule final : public Rule {
 public:
  FakeRule(std::string_view code, std::string_view name) : code_(code), name_(name) {}
  std::string_view code() const override { return code_; }
  std::string_view name() const override { return name_; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override { return ""; }
  void check(const RuleContext&, std::vector<Finding>&) const override {}

 private:
  std::string_view code_;
  std::string_view name_;
};

TEST(FormatRuleList, PadsCodeAndNameColumns) {
  const FakeRule first("QV001", "conditional-test-logic");
  const FakeRule second("QV007", "empty-test");
  const Rule* rules[] = {&first, &second};
  EXPECT_EQ(format_rule_list(rules),
            "CODE  NAME                      DEFAULT\n"
            "QV001 conditional-test-logic    on\n"
            "QV007 empty-test                on\n");
}

TEST(RuleForExplain, IgnoresCaseButNothingElse) {
  ASSERT_NE(rule_for_explain("QV007"), nullptr);
  EXPECT_EQ(rule_for_explain("qv007"), rule_for_explain("QV007"));
  EXPECT_EQ(rule_for_explain("Qv007"), rule_for_explain("QV007"));
  EXPECT_EQ(rule_for_explain("QV009"), nullptr);
  EXPECT_EQ(rule_for_explain(" QV007"), nullptr);
  EXPECT_EQ(rule_for_explain("qv7"), nullptr);
  EXPECT_EQ(rule_for_explain("\xEF\xBD\x91v007"), nullptr);  // a full-width q stays full-width
}

}  // namespace
}  // namespace quorvel
