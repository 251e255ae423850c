# Compiler settings shared by every target of the project.
#
# velmodsp_warnings: the warning set (errors with VELMODSP_WERROR).
# velmodsp_exact_fp: floating point evaluated operation by operation, each
#   rounded to its own precision.  The filter design depends on it bit for bit,
#   so contraction into fused multiply-adds is off and fast-math never used.
add_library(velmodsp_warnings INTERFACE)
target_compile_options(velmodsp_warnings INTERFACE -Wall -Wextra
    $<$<BOOL:${VELMODSP_WERROR}>:-Werror>)

add_library(velmodsp_exact_fp INTERFACE)
target_compile_options(velmodsp_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)
