#pragma once
// Finding a view's items by object name in a real window's item tree: views
// parent their delegates, and popups their content, in the item tree only.
#include <QQuickItem>
#include <QString>

namespace orvo::test {

// The item called `name` at or under `root`, or null.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace orvo::test
