#pragma once

#include "seededrandom.h"

#include <QDate>
#include <QString>
#include <QStringView>

// Word lists and the rules that turn them into titles, prices and seller nicks, so the
// catalogue reads like a real marketplace of its time.

enum class Family {
    Clothing,
    Shoes,
    Bags,
    Phone,
    Laptop,
    Digital,
    Home,
    Food,
    Baby,
    Beauty,
    Books,
    Sports,
    Auto,
    Jewelry,
    Toys,
    Virtual,
    Services,
    Pets,
    Adult,
    Generic
};

struct Place
{
    QStringView state;
    QStringView city;
    int weight;
};

struct TopAllocation
{
    QStringView topId;
    int goods;
    Family family;
};

// How many goods each top-level category gets and in what style. Categories missing
// from the table get a few generic goods.
QList<TopAllocation> TopAllocations();

// The seller locations; the states and cities are the ones the advanced area list uses.
QList<Place> Places();

// The title of a goods item of `family` named after `noun` (a category name).
QString MakeTitle(Family family, const QString &noun, SeededRandom &rng);

qint64 MakePriceFen(Family family, const QString &title, SeededRandom &rng);
double AutoSendChance(Family family);

QString MakeNick(Family family, SeededRandom &rng);
QString MakeShopTitle(const QString &nick, Family family, SeededRandom &rng);
QString MakeBulletin(SeededRandom &rng);

// A category name as a goods noun: one part of a name like "毛衣/针织衫", and none for
// catch-all names like "其它".
QString NounFromCategoryName(const QString &name, SeededRandom &rng);

// Score bounds of the twenty credit grades: grade g spans [GradeFloor(g), GradeFloor(g + 1) - 1].
qint64 GradeFloor(int level);
