/* Basic integer types of the libvelmodsp public interface. */
#ifndef VELMODSP_CONFIG_TYPES_H
#define VELMODSP_CONFIG_TYPES_H

#include <stdint.h>

typedef int16_t vlm_int16_t;
typedef int32_t vlm_int32_t;
typedef uint32_t vlm_uint32_t;

#endif /* VELMODSP_CONFIG_TYPES_H */
