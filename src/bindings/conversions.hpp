#pragma once
// Argument and result conversions shared by every callable of the module.
//
// The stock casters of pybind11 3 implement exactly the rules the module
// promises, so every binding file takes them from here instead of picking
// its own:
//   - 32-bit int: int, bool, __index__ or __int__; a float (or float subclass)
//     and any value outside the 32-bit range are refused;
//   - float: float, int, __float__ or __index__;
//   - bool: True/False, None (False) and any type with a number-protocol truth
//     test; str and containers are refused;
//   - str: str (UTF-8), bytes and bytearray (byte for byte);
//   - vector: any sequence except str/bytes, plus generators, sets,
//     frozensets, dict views, map and zip objects (materialised first);
//   - hash map: dict, or any Mapping whose `items` is callable;
//   - tuple: a sequence of exactly that many items;
//   - optional: None or the wrapped value.
// Earlier major versions refuse sets, generators and views for vectors, so
// they are not an option.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

static_assert(PYBIND11_VERSION_MAJOR >= 3,
              "the module's argument conversions rely on the casters of pybind11 3");
