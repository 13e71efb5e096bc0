#include "rules/preorder.h"

#include <stdlib.h>

#include "language.h"
#include "subtree.h"
#include "tree.h"

// A subtree whose children are being visited, and where its next child starts.
typedef struct {
  Subtree parent;
  uint32_t child_index;
  uint32_t structural_child_index;
  Length position;
  const TSSymbol* aliases;
  uint32_t owner;  // position of the nearest node written at or above `parent`
  bool owns;       // whether `parent` is that node itself rather than a hidden one below it
} Frame;

typedef struct {
  Frame* frames;
  uint32_t size;
  uint32_t capacity;
} FrameStack;

static bool push(FrameStack* stack, const TSLanguage* language, Subtree parent, Length position,
                 uint32_t owner, bool owns) {
  if (stack->size == stack->capacity) {
    const uint32_t capacity = stack->capacity ? stack->capacity * 2 : 32;
    Frame* frames = realloc(stack->frames, capacity * sizeof(Frame));
    if (!frames) return false;
    stack->frames = frames;
    stack->capacity = capacity;
  }
  stack->frames[stack->size++] = (Frame){
      .parent = parent,
      .child_index = 0,
      .structural_child_index = 0,
      .position = position,
      .aliases = ts_language_alias_sequence(language, parent.ptr->production_id),
      .owner = owner,
      .owns = owns,
  };
  return true;
}

uint32_t preorder_node_count(const TSTree* tree) {
  return 1 + ts_subtree_visible_descendant_count(tree->root);
}

uint32_t preorder_nodes(const TSTree* tree, PreorderNode* nodes, uint32_t capacity) {
  if (capacity == 0) return 0;
  const TSNode root = ts_tree_root_node(tree);
  nodes[0] = (PreorderNode){.node = root, .end = 1, .parent = PREORDER_NO_PARENT};
  uint32_t written = 1;
  if (ts_subtree_child_count(tree->root) == 0) return written;

  FrameStack stack = {0};
  const Length start = {ts_node_start_byte(root), ts_node_start_point(root)};
  bool ok = push(&stack, tree->language, tree->root, start, 0, true);
  while (ok && stack.size > 0) {
    Frame* frame = &stack.frames[stack.size - 1];
    const uint32_t count = frame->parent.ptr->child_count;
    if (frame->child_index == count) {
      if (frame->owns) nodes[frame->owner].end = written;
      --stack.size;
      continue;
    }
    const Subtree* children = ts_subtree_children(frame->parent);
    const Subtree* child = &children[frame->child_index];
    const Length position = frame->position;
    TSSymbol alias = 0;
    if (!ts_subtree_extra(*child)) {
      if (frame->aliases) alias = frame->aliases[frame->structural_child_index];
      ++frame->structural_child_index;
    }
    frame->position = length_add(frame->position, ts_subtree_size(*child));
    if (++frame->child_index < count) {
      frame->position =
          length_add(frame->position, ts_subtree_padding(children[frame->child_index]));
    }

    const uint32_t owner = frame->owner;
    if (ts_subtree_visible(*child) || alias) {
      if (written == capacity) {
        ok = false;
        break;
      }
      const uint32_t at = written++;
      nodes[at] = (PreorderNode){
          .node = ts_node_new(tree, child, position, alias ? alias : ts_subtree_symbol(*child)),
          .end = at + 1,
          .parent = owner,
      };
      if (ts_subtree_child_count(*child) > 0)
        ok = push(&stack, tree->language, *child, position, at, true);
    } else if (ts_subtree_visible_child_count(*child) > 0) {
      ok = push(&stack, tree->language, *child, position, owner, false);
    }
  }
  free(stack.frames);
  return ok ? written : 0;
}

TSSymbol node_symbol(TSNode node) {
  const TSSymbol alias = (TSSymbol)node.context[3];
  return alias ? alias : ts_subtree_symbol(*(const Subtree*)node.id);
}
