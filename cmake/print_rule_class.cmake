# cmake -D STEM=qv009_slow_fixture -P cmake/print_rule_class.cmake prints the class that a
# rule's header declares, named as the build names it.
include("${CMAKE_CURRENT_LIST_DIR}/RuleList.cmake")
rule_class_name("${STEM}" class)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${class}")
