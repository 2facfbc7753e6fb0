// A circular doubly linked list threaded through its elements, so that
// linking and unlinking allocate nothing. Elements derive from
// IntrusiveListNode; the list does not own them.
#pragma once

#include "common/assert.h"

namespace Common {

namespace impl {
class IntrusiveListImpl;
}

class IntrusiveListNode {
public:
    IntrusiveListNode() noexcept = default;
    // A copy is a new, unlinked node.
    IntrusiveListNode(const IntrusiveListNode&) noexcept {}
    IntrusiveListNode& operator=(const IntrusiveListNode&) noexcept {
        return *this;
    }

    [[nodiscard]] bool IsLinked() const noexcept {
        return m_next != this;
    }

private:
    friend class impl::IntrusiveListImpl;
    IntrusiveListNode* m_prev = this;
    IntrusiveListNode* m_next = this;
};

namespace impl {

// The node list itself; its head is a sentinel node.
class IntrusiveListImpl {
public:
    IntrusiveListImpl() noexcept = default;
    IntrusiveListImpl(const IntrusiveListImpl&) = delete;
    IntrusiveListImpl& operator=(const IntrusiveListImpl&) = delete;

    [[nodiscard]] bool Empty() const noexcept {
        return !m_root.IsLinked();
    }
    [[nodiscard]] IntrusiveListNode* First() noexcept {
        return m_root.m_next;
    }
    [[nodiscard]] IntrusiveListNode* Next(IntrusiveListNode* node) noexcept {
        return node->m_next;
    }
    [[nodiscard]] IntrusiveListNode* End() noexcept {
        return &m_root;
    }

    // Linking a node twice would cut the list, so a linked node is refused.
    void PushBack(IntrusiveListNode* node) noexcept {
        ASSERT(!node->IsLinked());
        if (node->IsLinked()) {
            return;
        }
        node->m_prev = m_root.m_prev;
        node->m_next = &m_root;
        m_root.m_prev->m_next = node;
        m_root.m_prev = node;
    }

    void Erase(IntrusiveListNode& v) noexcept {
        ASSERT(v.IsLinked());
        v.m_prev->m_next = v.m_next;
        v.m_next->m_prev = v.m_prev;
        v.m_prev = &v;
        v.m_next = &v;
    }

private:
    IntrusiveListNode m_root;
};

} // namespace impl

// A list of T, where T derives from IntrusiveListNode.
template <typename T>
class IntrusiveList {
public:
    class Iterator {
    public:
        T& operator*() const noexcept {
            return static_cast<T&>(*m_node);
        }
        T* operator->() const noexcept {
            return static_cast<T*>(m_node);
        }
        Iterator& operator++() noexcept {
            m_node = m_list->Next(m_node);
            return *this;
        }
        bool operator==(const Iterator&) const noexcept = default;

    private:
        friend class IntrusiveList;
        Iterator(impl::IntrusiveListImpl* list, IntrusiveListNode* node) noexcept
            : m_list{list}, m_node{node} {}
        impl::IntrusiveListImpl* m_list;
        IntrusiveListNode* m_node;
    };

    [[nodiscard]] bool empty() const noexcept {
        return m_impl.Empty();
    }
    void push_back(T& element) noexcept {
        m_impl.PushBack(&element);
    }
    void erase(T& element) noexcept {
        m_impl.Erase(element);
    }
    [[nodiscard]] Iterator begin() noexcept {
        return Iterator{&m_impl, m_impl.First()};
    }
    [[nodiscard]] Iterator end() noexcept {
        return Iterator{&m_impl, m_impl.End()};
    }

private:
    impl::IntrusiveListImpl m_impl;
};

} // namespace Common
