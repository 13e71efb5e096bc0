# The rules, one row each, in the order they run, are listed and are reported in. A row is
# the stem that the rule's files share: src/rules/STEM.h declares the class named after the
# stem (qv006_patch_stack: QV006PatchStack), src/rules/STEM.cpp defines it, src/rules/STEM.md
# is its document and tests/STEM_test.cpp holds its tests. The registry, the build and the
# configuration's rule tables all follow this list; scripts/new-rule adds a row.
set(QUORVEL_RULES
  qv001_conditional_test_logic
  qv002_sleep_in_test
  qv003_no_assertion
  qv004_assertion_roulette
  qv005_mystery_guest
  qv006_patch_stack
  qv007_empty_test
  qv008_context_patch_stack
)
