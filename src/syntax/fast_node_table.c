/*
 * Fills a caller's array with a syntax tree's nodes in pre-order, walking the runtime's subtrees
 * with an explicit stack instead of recursion. The root is written first; the loop then takes the
 * current frame's next child, writes an entry if it is visible or aliased, and descends where
 * there is something to visit. Hidden subtrees get no entry, and nodes below them take the nearest
 * written node above as parent. An entry's end becomes final when its frame runs out of children.
 */
#include "syntax/fast_node_table.h"

#include <stdlib.h>

#include "language.h"
#include "subtree.h"
#include "tree.h"

// A subtree whose children are being visited, and where its next child starts. The frame
// being worked on lives in locals; only the frames above it are kept on the stack.
typedef struct {
  const Subtree* children;
  uint32_t child_count;
  uint32_t child_index;
  uint32_t structural_child_index;
  const TSSymbol* aliases;
  Length position;
  uint32_t owner;  // position of the nearest node written at or above the subtree
  bool owns;       // whether the subtree is that node itself rather than a hidden one below it
} Frame;

typedef struct {
  Frame* frames;
  uint32_t size;
  uint32_t capacity;
} FrameStack;

// Capacity goes 32, 64, 128 and so on. When realloc fails, the stack still holds the old block, so
// the caller's final free covers it.
static bool push(FrameStack* stack, const Frame* frame) {
  if (stack->size == stack->capacity) {
    const uint32_t capacity = stack->capacity ? stack->capacity * 2 : 32;
    Frame* frames = realloc(stack->frames, capacity * sizeof(Frame));
    if (!frames) return false;
    stack->frames = frames;
    stack->capacity = capacity;
  }
  stack->frames[stack->size++] = *frame;
  return true;
}

// Needs a subtree with children: it reads through `subtree.ptr`, which an inline leaf does not
// have, so each call follows a child-count test. `position` serves as the first child's start too.
static Frame enter(const TSLanguage* language, Subtree subtree, Length position, uint32_t owner,
                   bool owns) {
  return (Frame){
      .children = ts_subtree_children(subtree),
      .child_count = subtree.ptr->child_count,
      .child_index = 0,
      .structural_child_index = 0,
      .aliases = ts_language_alias_sequence(language, subtree.ptr->production_id),
      .position = position,
      .owner = owner,
      .owns = owns,
  };
}

uint32_t fast_fill_node_table(const TSTree* tree, NodeEntry* nodes, uint32_t capacity) {
  if (capacity == 0) return 0;
  const TSNode root = ts_tree_root_node(tree);
  nodes[0] = (NodeEntry){
      .node = root,
      .end = 1,
      .parent = NODE_TABLE_NO_PARENT,
      .symbol = ts_node_symbol(root),
      .named = ts_node_is_named(root),
  };
  uint32_t written = 1;
  if (ts_subtree_child_count(tree->root) == 0) return written;

  FrameStack stack = {0};
  const Length start = {ts_node_start_byte(root), ts_node_start_point(root)};
  Frame frame = enter(tree->language, tree->root, start, 0, true);
  bool ok = true;
  for (;;) {
    if (frame.child_index == frame.child_count) {
      // A hidden frame leaves the end to its owner's frame, which may have more children to come.
      // For a root with two leaves, `written` is 3 here, so the root's end is 3.
      if (frame.owns) nodes[frame.owner].end = written;
      if (stack.size == 0) break;
      frame = stack.frames[--stack.size];
      continue;
    }
    const Subtree* child = &frame.children[frame.child_index];
    const Length position = frame.position;
    TSSymbol alias = 0;
    // Alias slots count structural children only; counting an extra here would shift the aliases
    // of the siblings after it.
    if (!ts_subtree_extra(*child)) {
      if (frame.aliases) alias = frame.aliases[frame.structural_child_index];
      ++frame.structural_child_index;
    }
    // Advance before any descent, so that a pushed frame resumes at the next sibling. A 3-byte
    // child at byte 10 with 1 byte of padding after it puts the next child at 14.
    frame.position = length_add(frame.position, ts_subtree_size(*child));
    if (++frame.child_index < frame.child_count) {
      frame.position =
          length_add(frame.position, ts_subtree_padding(frame.children[frame.child_index]));
    }

    if (ts_subtree_visible(*child) || alias) {
      if (written == capacity) {
        ok = false;
        break;
      }
      const uint32_t at = written++;
      nodes[at] = (NodeEntry){
          .node = {.context = {position.bytes, position.extent.row, position.extent.column, alias},
                   .id = child,
                   .tree = tree},
          .end = at + 1,
          .parent = frame.owner,
          .symbol =
              ts_language_public_symbol(tree->language, alias ? alias : ts_subtree_symbol(*child)),
          .named = alias ? ts_language_symbol_metadata(tree->language, alias).named
                         : ts_subtree_named(*child),
      };
      if (ts_subtree_child_count(*child) > 0) {
        if (!push(&stack, &frame)) {
          ok = false;
          break;
        }
        frame = enter(tree->language, *child, position, at, true);
      }
    } else if (ts_subtree_visible_child_count(*child) > 0) {
      // The hidden child passes its owner down. One with nothing visible below is skipped, its
      // size already counted in the position.
      if (!push(&stack, &frame)) {
        ok = false;
        break;
      }
      frame = enter(tree->language, *child, position, frame.owner, false);
    }
  }
  free(stack.frames);
  return ok ? written : 0;
}
