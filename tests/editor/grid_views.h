// What an editor grid shows, as text the editor tests compare.
#pragma once

#include <QStringList>
#include <initializer_list>

#include "platform/propertygrid/property_grid.h"

namespace dz::test {

// Ids of the rows in grid order, with the categories' captions between.
inline QStringList OrdreGrille(PropertyGrid& g) {
    QStringList l;
    for (const auto& c : g.categories()) {
        l << QLatin1Char('[') + c->caption() + QLatin1Char(']');
        for (const auto& i : c->items()) l << QString::number(i->id());
    }
    return l;
}

// The ids among these that show: a row whose category shows too, or a
// category.
inline QStringList VisiblesGrille(PropertyGrid& g, std::initializer_list<int> ids) {
    QStringList l;
    for (int id : ids) {
        if (PropertyGridItem* i = g.findItem(id)) {
            if (!i->hidden() && !i->category()->hidden()) l << QString::number(id);
        } else if (PropertyGridCategory* c = g.findCategory(id)) {
            if (!c->hidden()) l << QString::number(id);
        }
    }
    return l;
}

// Every category's and row's hidden state.
inline QStringList EtatGrille(PropertyGrid& g) {
    QStringList l;
    for (const auto& c : g.categories()) {
        l << QStringLiteral("c%1|%2:%3").arg(c->id()).arg(c->caption()).arg(c->hidden());
        for (const auto& i : c->items()) l << QStringLiteral("%1:%2").arg(i->id()).arg(i->hidden());
    }
    return l;
}

}  // namespace dz::test
