// Finding a QML item by objectName through the visual tree (dialogs and list rows included).
#pragma once

#include <QQuickItem>
#include <QQuickWindow>

namespace lingora::test {

inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems())
        if (auto* found = findItem(child, name)) return found;
    return nullptr;
}

// Whether item is ancestor or lies inside it.
inline bool isWithin(const QQuickItem* item, const QQuickItem* ancestor) {
    for (; item; item = item->parentItem())
        if (item == ancestor) return true;
    return false;
}

// The window's root item, above its content item (popups live there).
inline QQuickItem* rootItem(QQuickWindow* window) {
    auto* content = window->contentItem();
    return content->parentItem() ? content->parentItem() : content;
}

} // namespace lingora::test
