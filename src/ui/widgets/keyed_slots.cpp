/*
 * Swaps single widgets in a box layout when their key changes, and leaves the others alone. An
 * index outside the slot count throws, through at().
 */
#include "widgets/keyed_slots.h"

#include <QBoxLayout>

namespace pewmark {

KeyedSlots::KeyedSlots(QBoxLayout* layout, int slotCount, Retire retire)
    : m_layout(layout)
    , m_slots(static_cast<std::size_t>(slotCount))
    , m_retire(std::move(retire)) {}

KeyedSlots::~KeyedSlots() = default;

bool KeyedSlots::update(int index, const QString& key, const std::function<QWidget*()>& build, int stretch,
                        Qt::Alignment alignment) {
    Slot& slot = m_slots.at(static_cast<std::size_t>(index));
    // isSet tells a slot never filled from one filled under an empty key. A slot whose build
    // returned nullptr also counts as filled, and isn't built again for the same key.
    if (slot.isSet && slot.key == key) {
        return false;
    }
    if (QWidget* old = slot.widget) {
        m_layout->removeWidget(old);
        if (m_retire) {
            m_retire(old);
        }
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    slot.key = key;
    slot.isSet = true;
    slot.widget = build();
    if (slot.widget) {
        // Empty slots take no place in the layout, so the position counts the earlier parts
        // present: with slot 0 filled and slot 1 empty, slot 2 goes to position 1.
        int position = 0;
        for (int i = 0; i < index; ++i) {
            const QWidget* before = m_slots.at(static_cast<std::size_t>(i)).widget;
            position += before && m_layout->indexOf(before) >= 0 ? 1 : 0;
        }
        m_layout->insertWidget(position, slot.widget, stretch, alignment);
        slot.widget->show();
    }
    return true;
}

QWidget* KeyedSlots::part(int index) const {
    return m_slots.at(static_cast<std::size_t>(index)).widget;
}

} // namespace pewmark
