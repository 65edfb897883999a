// The Python class MCMC: one native sampler per instance, read-only views of
// its terms, parameters, partition and timings, and its sweep and self-check.
// Every call holds the interpreter lock.

#include <cstdint>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/frozen_type.hpp"
#include "bindings/initialised_instance.hpp"
#include "bindings/registration.hpp"
#include "bindings/single_init.hpp"
#include "sampler/mcmc.hpp"

// Stands before the class is bound, because a specialisation must be declared before anything
// would instantiate the general caster. With it, using an MCMC whose __init__ never ran raises
// TypeError.
template <>
class pybind11::detail::type_caster<vorn::MCMC>
    : public vorn::InitialisedInstanceCaster<vorn::MCMC> {};

namespace py = pybind11;

namespace vorn {

// Binds the constructor, the read-only attributes and the two methods, then seals the class. An
// attribute is read from the native member at each access, so it shows the state left by the
// latest call on that sampler.
void register_mcmc(py::module_& module) {
  // Final and, once complete, frozen (see frozen_type.hpp).
  auto mcmc = py::class_<MCMC>(module, "MCMC", py::is_final());
  // Types and argument names are matched by position only. Several parameters share a type, so
  // swapping two names, say variation_in and variation_out, would still compile but send each
  // value to the wrong parameter. A new constructor parameter needs its type and its name at the
  // same position in both lists.
  mcmc.def(py::init<Adjacency, std::vector<std::int32_t>, std::int32_t, bool, bool, double, bool,
                    double, bool, double, bool, std::int32_t, double, double>(),
           py::arg("neighbors"), py::arg("partition"), py::arg("num_groups"),
           py::arg("num_groups_fixed") = false, py::arg("assortative") = true,
           py::arg("variation_in") = 1.0, py::arg("variation_in_fixed") = false,
           py::arg("variation_out") = 1.0, py::arg("variation_out_fixed") = false,
           py::arg("degree_correction") = 1.0, py::arg("degree_correction_fixed") = false,
           py::arg("seed") = 0, py::arg("density_in") = -1.0, py::arg("density_out") = -1.0)
      .def_readonly("num_groups", &MCMC::num_groups)
      .def_readonly("density_in", &MCMC::density_in)
      .def_readonly("density_out", &MCMC::density_out)
      .def_readonly("variation_in", &MCMC::variation_in)
      .def_readonly("variation_out", &MCMC::variation_out)
      .def_readonly("degree_correction", &MCMC::degree_correction)
      .def_readonly("H_A_b", &MCMC::H_A_b)
      .def_readonly("H_b", &MCMC::H_b)
      .def_readonly("H_M", &MCMC::H_M)
      .def_readonly("H_k", &MCMC::H_k)
      .def_readonly("H_A_G_k_M_b", &MCMC::H_A_G_k_M_b)
      .def_readonly("H_A_G_b", &MCMC::H_A_G_b)
      .def_readonly("partition", &MCMC::partition)
      .def_readonly("time_H_k", &MCMC::time_H_k)
      .def_readonly("time_H_M", &MCMC::time_H_M)
      .def_readonly("time_H_A_G_k_M_b", &MCMC::time_H_A_G_k_M_b)
      .def_readonly("time_single_site_proposals", &MCMC::time_single_site_proposals)
      .def_readonly("time_merge_proposals", &MCMC::time_merge_proposals)
      .def_readonly("time_split_proposals", &MCMC::time_split_proposals)
      .def_readonly("time_parameter_proposals", &MCMC::time_parameter_proposals)
      .def("MCMC_sweep", &MCMC::MCMC_sweep, py::arg("beta") = 1.0)
      .def("check_state_bookkeeping", &MCMC::check_state_bookkeeping,
           py::arg("throw_error") = true);
  // Called once the constructor is bound and while the class can still be changed; after the next
  // line its attributes can no longer be set.
  refuse_second_init(mcmc);
  // Any further member has to be added above this call, or importing the module fails with a
  // TypeError.
  freeze_type(mcmc);
}

}  // namespace vorn
