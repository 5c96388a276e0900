/*
 * Keeps the on-screen keys in a doubly linked list in far memory, so that a key drawn once can be
 * found by its code and redrawn pressed or released. draw_list draws a key and appends it,
 * press_key searches from the head, and free_key_list releases the nodes. The caller owns the head
 * pointer, which must be null before the first key is added.
 */
#include <cstring>

#include "dosrt/dosrt.h"
#include "tool/tool.h"

using dosrt::ptr;
using pc::FarPtr;

// The links are left alone, so a copy does not join the source's list.
void copy_node(HOT_KEY_TYPE* hot_node, const HOT_KEY_TYPE* hot1_node) {
    hot_node->key_code = hot1_node->key_code;
    hot_node->key_x1 = hot1_node->key_x1;
    hot_node->key_x2 = hot1_node->key_x2;
    hot_node->key_y1 = hot1_node->key_y1;
    hot_node->key_y2 = hot1_node->key_y2;
    // The caption is copied as a string; a caption without its NUL within the
    // field is cut to the field's length.
    size_t n = strnlen(hot1_node->key_text, sizeof hot1_node->key_text - 1);
    std::memcpy(hot_node->key_text, hot1_node->key_text, n);
    hot_node->key_text[n] = 0;
}

void add_node_list(HOT_KEY_TYPE hot_node, FarPtr* list_key1) {
    FarPtr node = dosrt::farmalloc(sizeof(HOT_KEY_TYPE));
    if (node.null()) {
        dosrt::print("error memory full !\n");
        dosrt::exit(-1);
    }
    // The block comes from farmalloc and copy_node sets no links, so both are cleared before the
    // node is reachable.
    HOT_KEY_TYPE* n = ptr<HOT_KEY_TYPE>(node);
    copy_node(n, &hot_node);
    n->prev_key = FarPtr();
    n->next_key = FarPtr();

    if (list_key1->null()) {
        *list_key1 = node;
        return;
    }
    FarPtr tail = *list_key1;
    while (!ptr<HOT_KEY_TYPE>(tail)->next_key.null()) tail = ptr<HOT_KEY_TYPE>(tail)->next_key;
    // Appending at the tail keeps the keys in the order added, so press_key finds the earliest of
    // two with the same code.
    n->prev_key = tail;
    ptr<HOT_KEY_TYPE>(tail)->next_key = node;
}

void draw_list(HOT_KEY_TYPE hot_node, FarPtr* list_key1, int key_color) {
    // A terminated copy is needed because draw_key_node takes a plain C string.
    char caption[sizeof hot_node.key_text];
    size_t n = strnlen(hot_node.key_text, sizeof caption - 1);
    std::memcpy(caption, hot_node.key_text, n);
    caption[n] = 0;
    draw_key_node(1, hot_node.key_x1, hot_node.key_y1, hot_node.key_x2, hot_node.key_y2, caption, key_color);
    add_node_list(hot_node, list_key1);
}

int press_key(uint16_t key_code, uint16_t up_down_flag, FarPtr* list_key1, int key_color_af) {
    // 0 is returned just for an empty list.
    if (list_key1->null()) return 0;
    FarPtr at = *list_key1;
    HOT_KEY_TYPE* n = ptr<HOT_KEY_TYPE>(at);
    while (n->key_code != key_code) {
        if (n->next_key.null()) {
            dosrt::print("error in press_key\n");
            break;
        }
        at = n->next_key;
        n = ptr<HOT_KEY_TYPE>(at);
    }
    draw_key_node(int16_t(up_down_flag), n->key_x1, n->key_y1, n->key_x2, n->key_y2, n->key_text, key_color_af);
    return 1;
}

// Returns 1 when there was nothing to free and 0 after freeing.
int free_key_list(FarPtr* list_key1) {
    if (list_key1->null()) return 1;
    FarPtr cur = *list_key1;
    while (!ptr<HOT_KEY_TYPE>(cur)->next_key.null()) {
        // Stepping on first lets the node behind be freed through prev_key, so no freed node is
        // read; the last one is freed after the loop.
        cur = ptr<HOT_KEY_TYPE>(cur)->next_key;
        dosrt::farfree(ptr<HOT_KEY_TYPE>(cur)->prev_key);
    }
    dosrt::farfree(cur);
    // The head no longer leads anywhere.
    *list_key1 = FarPtr();
    return 0;
}
