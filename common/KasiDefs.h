// The ECR models of column Kasi.Model: their names as the selection grid shows
// them and the kind code that decides how item names are cut and how the
// keyboard lock is tested.
#pragma once

#include <string>

struct TModelKasa {
    std::string Name; // Windows-1251
    int Kind = 0;
};

inline constexpr int kModelCount = 10;

// The model of number 1..10; nullptr for any other number.
const TModelKasa* KasiModel(int model);
// The name for 1..10, "" for 0, "Model: " + the number otherwise.
std::string GetModelName(int model);
// The kind code of models 1..10, 0 for any other number.
int ModelKind(int model);
