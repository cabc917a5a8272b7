#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;

namespace pewmark {

// A fixed run of places in a box layout, each showing one part built from the state. A part keeps
// the key of what it shows (a text made of exactly the data it reads) and is built again only when
// the key changes, so a notification about anything else leaves the widgets as they are.
class KeyedSlots {
public:
    // Called for a part that leaves, before it is hidden and deleted later (its own handler may be
    // running at that moment).
    using Retire = std::function<void(QWidget* part)>;

    KeyedSlots(QBoxLayout* layout, int slotCount, Retire retire);
    ~KeyedSlots();

    KeyedSlots(const KeyedSlots&) = delete;
    KeyedSlots& operator=(const KeyedSlots&) = delete;

    // Shows in slot `index` what `build` makes, unless the part there was built for the same key.
    // `build` may return nullptr: the slot is then empty. Returns whether the part was rebuilt.
    bool update(int index, const QString& key, const std::function<QWidget*()>& build, int stretch = 0,
                Qt::Alignment alignment = {});
    QWidget* part(int index) const;

private:
    struct Slot {
        QString key;
        bool isSet = false;
        QPointer<QWidget> widget;
    };

    QBoxLayout* m_layout;
    std::vector<Slot> m_slots;
    Retire m_retire;
};

} // namespace pewmark
