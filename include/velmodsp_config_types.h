/**
 * @file velmodsp_config_types.h
 * @brief Basic integer types of the libvelmodsp public interface.
 */
#ifndef VELMODSP_CONFIG_TYPES_H
#define VELMODSP_CONFIG_TYPES_H

#include <stdint.h>

typedef int16_t vlm_int16_t;   /**< @brief A 16-bit sample. */
typedef int32_t vlm_int32_t;   /**< @brief A signed 32-bit integer. */
typedef uint32_t vlm_uint32_t; /**< @brief Counts, rates, ratios, strides and indexes. */

#endif /* VELMODSP_CONFIG_TYPES_H */
