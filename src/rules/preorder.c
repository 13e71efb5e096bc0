/*
 * Flattens a parsed tree into a preorder array by reading the runtime's subtrees directly, with a
 * stack of frames in place of recursion. The main loop takes children from the top frame, writes
 * the visible or aliased ones, and pushes a frame for a child that has nodes to show below it. A
 * frame that runs out of children is popped, and the node it belongs to then gets its end
 * position.
 */
#include "rules/preorder.h"

#include <stdlib.h>

#include "language.h"
#include "subtree.h"
#include "tree.h"

// A subtree whose children are being visited, and where its next child starts.
typedef struct {
  Subtree parent;
  uint32_t child_index;
  // Skips extras, which have no slot in the alias sequence: after `a`, a comment and `b`,
  // child_index is 3 but this is 2.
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
    // If this fails, the old array stays in the stack for preorder_nodes to free.
    Frame* frames = realloc(stack->frames, capacity * sizeof(Frame));
    if (!frames) return false;
    stack->frames = frames;
    stack->capacity = capacity;
  }
  // Reading `parent.ptr` needs a heap subtree; inline subtrees have no children, so they are never
  // pushed.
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
  nodes[0] = (PreorderNode){
      .context = {root.context[0], root.context[1], root.context[2], root.context[3]},
      .id = root.id,
      .end = 1,
      .parent = PREORDER_NO_PARENT,
  };
  uint32_t written = 1;
  if (ts_subtree_child_count(tree->root) == 0) return written;

  FrameStack stack = {0};
  const Length start = {ts_node_start_byte(root), ts_node_start_point(root)};
  bool ok = push(&stack, tree->language, tree->root, start, 0, true);
  while (ok && stack.size > 0) {
    // The children of the top frame are taken in this inner loop, which leaves only to
    // enter a child with children of its own: most children are leaves.
    Frame* frame = &stack.frames[stack.size - 1];
    const Subtree* children = ts_subtree_children(frame->parent);
    const uint32_t count = frame->parent.ptr->child_count;
    const TSSymbol* aliases = frame->aliases;
    const uint32_t owner = frame->owner;
    uint32_t index = frame->child_index;
    uint32_t structural_index = frame->structural_child_index;
    Length position = frame->position;
    Subtree entered = {0};
    uint32_t entered_owner = 0;
    bool entered_is_owner = false;
    Length entered_position = position;
    while (index < count) {
      const Subtree* child = &children[index];
      const Length child_position = position;
      TSSymbol alias = 0;
      if (!ts_subtree_extra(*child)) {
        if (aliases) alias = aliases[structural_index];
        ++structural_index;
      }
      position = length_add(position, ts_subtree_size(*child));
      // Padding precedes a node's text: a child at byte 10 of size 3, then a sibling with padding
      // 1, puts that sibling at 14.
      if (++index < count) position = length_add(position, ts_subtree_padding(children[index]));

      // An alias makes even a hidden subtree a node of its own.
      if (ts_subtree_visible(*child) || alias) {
        if (written == capacity) {
          ok = false;
          break;
        }
        const uint32_t at = written++;
        nodes[at] = (PreorderNode){
            .context = {child_position.bytes, child_position.extent.row,
                        child_position.extent.column, alias ? alias : ts_subtree_symbol(*child)},
            .id = child,
            .end = at + 1,
            .parent = owner,
        };
        if (ts_subtree_child_count(*child) > 0) {
          entered = *child;
          entered_owner = at;
          entered_is_owner = true;
          entered_position = child_position;
          break;
        }
      } else if (ts_subtree_visible_child_count(*child) > 0) {
        // A hidden child gets no entry; nodes below it take the current owner as their parent.
        entered = *child;
        entered_owner = owner;
        entered_is_owner = false;
        entered_position = child_position;
        break;
      }
    }
    if (!ok) break;
    // Saved before the push, which may move the array and leave `frame` dangling.
    frame->child_index = index;
    frame->structural_child_index = structural_index;
    frame->position = position;
    // An entered child has children and so a non-null pointer; null means this frame is exhausted.
    if (entered.ptr) {
      ok = push(&stack, tree->language, entered, entered_position, entered_owner, entered_is_owner);
    } else {
      // A hidden frame must not set this, as its owner may have more children. An owner at 4 with
      // descendants 5 to 7 ends at 8.
      if (frame->owns) nodes[owner].end = written;
      --stack.size;
    }
  }
  free(stack.frames);
  return ok ? written : 0;
}

TSSymbol node_symbol(TSNode node) {
  // preorder_nodes stores the node's own symbol here when there is no alias, so the subtree is
  // read only when this is 0.
  const TSSymbol alias = (TSSymbol)node.context[3];
  return alias ? alias : ts_subtree_symbol(*(const Subtree*)node.id);
}
