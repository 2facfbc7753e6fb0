/* Linked structures on the heap: a red-black tree (insert, look up, delete,
   an in-order walk and a check of its invariants) and singly linked lists
   (built, merge-sorted, reversed, filtered and summed), every node from
   malloc and back to free. The nodes share one size, as a program's
   nodes of a kind do. */
#include <string.h>

#include "bench.h"

enum { RED, BLACK };

typedef struct Tree {
  uint64_t key, value;
  struct Tree *left, *right, *parent;
  int color;
} Tree;

typedef struct List {
  struct List* next;
  uint64_t key, value, extra[3];
} List;

/* Stands for every missing child and for the root's parent. Being black and linked to itself, it
   lets the fixups read colours and links without testing for null. */
static Tree nil_node = {0, 0, &nil_node, &nil_node, &nil_node, BLACK};
#define NIL (&nil_node)

static void* allocate(size_t size) {
  void* p = malloc(size);
  if (!p) {
    printf("out of memory\n");
    exit(1);
  }
  return p;
}

/* --- Red-black tree (parent links, a shared black leaf) --- */

static void rotate_left(Tree** root, Tree* x) {
  /* x must have a real right child. y's left subtree holds the keys between x and y, so hanging it
     under x keeps the order. */
  Tree* y = x->right;
  x->right = y->left;
  /* The guard matters during deletion: delete_fixup may be working from the sentinel itself, and
     its parent link must survive the rotation. */
  if (y->left != NIL) y->left->parent = x;
  y->parent = x->parent;
  if (x->parent == NIL) *root = y;
  else if (x == x->parent->left) x->parent->left = y;
  else x->parent->right = y;
  y->left = x;
  x->parent = y;
}

static void rotate_right(Tree** root, Tree* x) {
  Tree* y = x->left;
  x->left = y->right;
  if (y->right != NIL) y->right->parent = x;
  y->parent = x->parent;
  if (x->parent == NIL) *root = y;
  else if (x == x->parent->right) x->parent->right = y;
  else x->parent->left = y;
  y->right = x;
  x->parent = y;
}

static void insert_fixup(Tree** root, Tree* z) {
  /* z is red, and a red parent is the one rule that may be broken. The root is black before an
     insertion, so a red parent has a real grandparent. */
  while (z->parent->color == RED) {
    Tree* g = z->parent->parent;
    if (z->parent == g->left) {
      Tree* uncle = g->right;
      if (uncle->color == RED) {
        /* Moving the grandparent's black down to both children keeps the black heights but may put
           two reds together higher up, so the loop goes on from there. */
        z->parent->color = BLACK;
        uncle->color = BLACK;
        g->color = RED;
        z = g;
        continue;
      }
      /* An inner grandchild is first turned into an outer one; z then names the old parent, and
         the rotation at g finishes the repair. */
      if (z == z->parent->right) {
        z = z->parent;
        rotate_left(root, z);
      }
      z->parent->color = BLACK;
      g->color = RED;
      rotate_right(root, g);
    } else {
      Tree* uncle = g->left;
      if (uncle->color == RED) {
        z->parent->color = BLACK;
        uncle->color = BLACK;
        g->color = RED;
        z = g;
        continue;
      }
      if (z == z->parent->left) {
        z = z->parent;
        rotate_right(root, z);
      }
      z->parent->color = BLACK;
      g->color = RED;
      rotate_left(root, g);
    }
  }
  (*root)->color = BLACK;
}

/* Adds the key (its value summed in when present); 1 when it was new. */
static int tree_insert(Tree** root, uint64_t key, uint64_t value) {
  Tree* parent = NIL;
  Tree* at = *root;
  while (at != NIL) {
    if (key == at->key) {
      at->value += value;
      return 0;
    }
    parent = at;
    at = key < at->key ? at->left : at->right;
  }
  /* A new node starts red, which leaves the black heights alone, so insert_fixup has just a
     red-red pair to deal with. */
  Tree* z = allocate(sizeof *z);
  z->key = key;
  z->value = value;
  z->left = z->right = NIL;
  z->parent = parent;
  z->color = RED;
  if (parent == NIL) *root = z;
  else if (key < parent->key) parent->left = z;
  else parent->right = z;
  insert_fixup(root, z);
  return 1;
}

/* Returns NIL, not a null pointer, when the key is absent. */
static Tree* tree_find(Tree* at, uint64_t key) {
  while (at != NIL && at->key != key) at = key < at->key ? at->left : at->right;
  return at;
}

static void transplant(Tree** root, Tree* u, Tree* v) {
  if (u->parent == NIL) *root = v;
  else if (u == u->parent->left) u->parent->left = v;
  else u->parent->right = v;
  /* Set even when v is the sentinel, because delete_fixup climbs from x through this link. */
  v->parent = u->parent;
}

static void delete_fixup(Tree** root, Tree* x) {
  /* Paths through x are one black short. A red x cures that by turning black after the loop; at
     the root the shortage affects all paths alike and vanishes. */
  while (x != *root && x->color == BLACK) {
    if (x == x->parent->left) {
      Tree* w = x->parent->right;
      /* A red sibling is rotated above the parent, so that the cases below can count on a black
         one. */
      if (w->color == RED) {
        w->color = BLACK;
        x->parent->color = RED;
        rotate_left(root, x->parent);
        w = x->parent->right;
      }
      /* Reddening the sibling makes its side equally short, which moves the problem up to the
         parent. */
      if (w->left->color == BLACK && w->right->color == BLACK) {
        w->color = RED;
        x = x->parent;
        continue;
      }
      /* The final rotation needs a red child on the sibling's far side, so a red near child is
         first rotated there. */
      if (w->right->color == BLACK) {
        w->left->color = BLACK;
        w->color = RED;
        rotate_right(root, w);
        w = x->parent->right;
      }
      /* The sibling takes over the parent's place and colour, and the parent adds the black that
         x's side lacked. The far child turns black to make up for the sibling having moved up. */
      w->color = x->parent->color;
      x->parent->color = BLACK;
      w->right->color = BLACK;
      rotate_left(root, x->parent);
    } else {
      Tree* w = x->parent->left;
      if (w->color == RED) {
        w->color = BLACK;
        x->parent->color = RED;
        rotate_right(root, x->parent);
        w = x->parent->left;
      }
      if (w->right->color == BLACK && w->left->color == BLACK) {
        w->color = RED;
        x = x->parent;
        continue;
      }
      if (w->left->color == BLACK) {
        w->right->color = BLACK;
        w->color = RED;
        rotate_left(root, w);
        w = x->parent->left;
      }
      w->color = x->parent->color;
      x->parent->color = BLACK;
      w->left->color = BLACK;
      rotate_right(root, x->parent);
    }
    /* The tree is balanced again, and this ends the loop. */
    x = *root;
  }
  x->color = BLACK;
}

static void tree_delete(Tree** root, Tree* z) {
  Tree* y = z;
  Tree* x;
  int removed_color = y->color;
  if (z->left == NIL) {
    x = z->right;
    transplant(root, z, z->right);
  } else if (z->right == NIL) {
    x = z->left;
    transplant(root, z, z->left);
  } else {
    /* With two children, the smallest node of the right subtree replaces z. It has no left child,
       so it can be unlinked simply. */
    y = z->right;
    while (y->left != NIL) y = y->left;
    /* What counts is the colour lost at y's old position, since y later takes z's colour. */
    removed_color = y->color;
    x = y->right;
    if (y->parent == z) {
      /* x may be the sentinel, whose parent link is left over from earlier work. */
      x->parent = y;
    } else {
      transplant(root, y, y->right);
      y->right = z->right;
      y->right->parent = y;
    }
    transplant(root, z, y);
    y->left = z->left;
    y->left->parent = y;
    y->color = z->color;
  }
  if (removed_color == BLACK) delete_fixup(root, x);
  /* Nodes are relinked rather than having their keys copied, so the memory freed is that of z, and
     pointers to other nodes stay valid. */
  free(z);
}

/* The black height of the subtree; stops the program where a red node has
   a red child, the heights differ or the keys are out of order. */
static int check(const Tree* t, uint64_t low, uint64_t high) {
  if (t == NIL) return 1;
  if (t->key < low || t->key > high || (t->color == RED && (t->left->color == RED || t->right->color == RED))) {
    printf("tree broken at %llu\n", (unsigned long long)t->key);
    exit(1);
  }
  /* The subtrees must agree on their black height, so the left result can stand for both. */
  int left = check(t->left, low, t->key);
  if (left != check(t->right, t->key, high)) {
    printf("black heights differ at %llu\n", (unsigned long long)t->key);
    exit(1);
  }
  return left + (t->color == BLACK);
}

static uint64_t walk(const Tree* t, uint64_t sum) {
  if (t == NIL) return sum;
  sum = walk(t->left, sum);
  sum = bench_mix(sum, t->key ^ t->value);
  return walk(t->right, sum);
}

static void tree_free(Tree* t) {
  if (t == NIL) return;
  tree_free(t->left);
  tree_free(t->right);
  free(t);
}

static uint64_t tree_round(uint64_t* state, long n) {
  Tree* root = NIL;
  uint64_t sum = 0;
  long size = 0;
  /* Keys come from a range of 4n, so repeats occur; they add to a stored value and leave size
     alone. */
  for (long i = 0; i < n; i++) size += tree_insert(&root, bench_random(state) % (uint64_t)(4 * n), i);
  check(root, 0, ~0ull);
  /* Look up and delete about half, insert some more. */
  for (long i = 0; i < 2 * n; i++) {
    uint64_t key = bench_random(state) % (uint64_t)(4 * n);
    Tree* t = tree_find(root, key);
    if (t == NIL) {
      if (i & 1) size += tree_insert(&root, key, i);
      continue;
    }
    sum += t->value;
    /* Found keys divisible by four stay in the tree. The value is read above because tree_delete
       frees the node. */
    if ((key & 3) != 0) {
      tree_delete(&root, t);
      size--;
    }
  }
  check(root, 0, ~0ull);
  sum = walk(root, sum);
  tree_free(root);
  return bench_mix(sum, (uint64_t)size);
}

/* --- Lists --- */

static List* merge(List* a, List* b) {
  List head;
  List* tail = &head;
  while (a && b) {
    /* The strict comparison takes equal keys from a first, which makes the sort stable. */
    if (b->key < a->key) {
      tail->next = b;
      b = b->next;
    } else {
      tail->next = a;
      a = a->next;
    }
    tail = tail->next;
  }
  tail->next = a ? a : b;
  return head.next;
}

static List* list_sort(List* list, long length) {
  if (length < 2) return list;
  List* second = list;
  /* Stops at the last node of the first half: for length 5 it moves once, giving halves of 2 and
     3. length must match the real node count, as the walk does not test for the end. */
  for (long i = 1; i < length / 2; i++) second = second->next;
  List* rest = second->next;
  /* Cuts the list so that the first half ends in null, as merge expects. */
  second->next = 0;
  return merge(list_sort(list, length / 2), list_sort(rest, length - length / 2));
}

static List* reverse(List* list) {
  List* done = 0;
  while (list) {
    List* next = list->next;
    list->next = done;
    done = list;
    list = next;
  }
  return done;
}

/* Frees the nodes whose key the predicate picks; returns how many. */
static long remove_where(List** list, uint64_t mask) {
  long removed = 0;
  /* link points at the pointer leading to the current node, so removing the head needs no special
     case. After a removal it stays put, as that pointer already leads to the next node. */
  for (List** link = list; *link;) {
    List* node = *link;
    if ((node->key & mask) == 0) {
      *link = node->next;
      free(node);
      removed++;
    } else {
      link = &node->next;
    }
  }
  return removed;
}

static uint64_t list_round(uint64_t* state, long n) {
  List* list = 0;
  for (long i = 0; i < n; i++) {
    List* node = allocate(sizeof *node);
    node->key = bench_random(state) >> 20;
    node->value = (uint64_t)i;
    memset(node->extra, 0, sizeof node->extra);
    /* Pushing at the front leaves the nodes in reverse order of creation before the sort. */
    node->next = list;
    list = node;
  }
  list = list_sort(list, n);
  for (List* p = list; p && p->next; p = p->next)
    if (p->key > p->next->key) {
      printf("list not sorted\n");
      exit(1);
    }
  /* Mask 3 removes the keys divisible by four, and length counts the survivors. */
  long length = n - remove_where(&list, 3);
  list = reverse(list);
  uint64_t sum = (uint64_t)length;
  long position = 0;
  while (list) {
    /* Saved first because the node is freed before the loop moves on. Nodes 0, 64, 128 and so on
       enter the checksum. */
    List* next = list->next;
    if ((position++ & 63) == 0) sum = bench_mix(sum, list->key + list->value);
    free(list);
    list = next;
  }
  return sum;
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 250, 100000);
  const long n = 5000;
  uint64_t state = 0x5eed1234;
  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    /* Both calls advance the same generator, so their order is part of the result and the rounds
       work on different keys. */
    sum = bench_mix(sum, tree_round(&state, n));
    sum = bench_mix(sum, list_round(&state, n));
  }
  printf("linked %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}
