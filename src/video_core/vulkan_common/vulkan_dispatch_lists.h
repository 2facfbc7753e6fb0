// The entry points of the two dispatch tables, in table order. Each list
// calls X(name) once per entry point; the tables, their loaders and the
// test bench are generated from these lists so they cannot drift apart.
#pragma once

// Entry points of the instance table (30).
#define ZUNT_VK_INSTANCE_FUNCTIONS(X)                                                            \
    X(vkGetInstanceProcAddr)                                                                     \
    X(vkCreateInstance)                                                                          \
    X(vkDestroyInstance)                                                                         \
    X(vkEnumerateInstanceExtensionProperties)                                                    \
    X(vkEnumerateInstanceLayerProperties)                                                        \
    X(vkCreateDebugUtilsMessengerEXT)                                                            \
    X(vkCreateDebugReportCallbackEXT)                                                            \
    X(vkCreateDevice)                                                                            \
    X(vkDestroyDebugUtilsMessengerEXT)                                                           \
    X(vkDestroyDebugReportCallbackEXT)                                                           \
    X(vkDestroyDevice)                                                                           \
    X(vkDestroySurfaceKHR)                                                                       \
    X(vkEnumerateDeviceExtensionProperties)                                                      \
    X(vkEnumeratePhysicalDevices)                                                                \
    X(vkGetDeviceProcAddr)                                                                       \
    X(vkGetPhysicalDeviceFeatures2)                                                              \
    X(vkGetPhysicalDeviceFormatProperties)                                                       \
    X(vkGetPhysicalDeviceFormatProperties2)                                                      \
    X(vkGetPhysicalDeviceMemoryProperties)                                                       \
    X(vkGetPhysicalDeviceMemoryProperties2)                                                      \
    X(vkGetPhysicalDeviceProperties)                                                             \
    X(vkGetPhysicalDeviceProperties2)                                                            \
    X(vkGetPhysicalDeviceToolProperties)                                                         \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                  \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                 \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)                                                 \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                      \
    X(vkGetSwapchainImagesKHR)                                                                   \
    X(vkQueuePresentKHR)

// Entry points fetched after the instance exists that may be missing.
#define ZUNT_VK_INSTANCE_OPTIONAL_FUNCTIONS(X)                                                   \
    X(vkCreateDebugUtilsMessengerEXT)                                                            \
    X(vkCreateDebugReportCallbackEXT)                                                            \
    X(vkDestroyDebugUtilsMessengerEXT)                                                           \
    X(vkDestroyDebugReportCallbackEXT)                                                           \
    X(vkDestroySurfaceKHR)                                                                       \
    X(vkGetPhysicalDeviceFeatures2)                                                              \
    X(vkGetPhysicalDeviceFormatProperties2)                                                      \
    X(vkGetPhysicalDeviceProperties2)                                                            \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                 \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)                                                 \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                      \
    X(vkGetPhysicalDeviceToolProperties)                                                         \
    X(vkGetSwapchainImagesKHR)                                                                   \
    X(vkQueuePresentKHR)

// Entry points fetched after the instance exists without which nothing
// can run; the first missing one fails the load.
#define ZUNT_VK_INSTANCE_REQUIRED_FUNCTIONS(X)                                                   \
    X(vkCreateDevice)                                                                            \
    X(vkDestroyDevice)                                                                           \
    X(vkEnumerateDeviceExtensionProperties)                                                      \
    X(vkEnumeratePhysicalDevices)                                                                \
    X(vkGetDeviceProcAddr)                                                                       \
    X(vkGetPhysicalDeviceFormatProperties)                                                       \
    X(vkGetPhysicalDeviceMemoryProperties)                                                       \
    X(vkGetPhysicalDeviceMemoryProperties2)                                                      \
    X(vkGetPhysicalDeviceProperties)                                                             \
    X(vkGetPhysicalDeviceQueueFamilyProperties)

// Entry points of the device table (158).
#define ZUNT_VK_DEVICE_FUNCTIONS(X)                                                              \
    X(vkAcquireNextImageKHR)                                                                     \
    X(vkAllocateCommandBuffers)                                                                  \
    X(vkAllocateDescriptorSets)                                                                  \
    X(vkAllocateMemory)                                                                          \
    X(vkBeginCommandBuffer)                                                                      \
    X(vkBindBufferMemory)                                                                        \
    X(vkBindImageMemory)                                                                         \
    ZUNT_VK_DEVICE_COMMAND_FUNCTIONS(X)                                                          \
    X(vkCreateBuffer)                                                                            \
    X(vkCreateBufferView)                                                                        \
    X(vkCreateCommandPool)                                                                       \
    X(vkCreateComputePipelines)                                                                  \
    X(vkCreateDescriptorPool)                                                                    \
    X(vkCreateDescriptorSetLayout)                                                               \
    X(vkCreateDescriptorUpdateTemplate)                                                          \
    X(vkCreateEvent)                                                                             \
    X(vkCreateFence)                                                                             \
    X(vkCreateFramebuffer)                                                                       \
    X(vkCreateGraphicsPipelines)                                                                 \
    X(vkCreateImage)                                                                             \
    X(vkCreateImageView)                                                                         \
    X(vkCreatePipelineCache)                                                                     \
    X(vkCreatePipelineLayout)                                                                    \
    X(vkCreateQueryPool)                                                                         \
    X(vkCreateRenderPass)                                                                        \
    X(vkCreateSampler)                                                                           \
    X(vkCreateSemaphore)                                                                         \
    X(vkCreateShaderModule)                                                                      \
    X(vkCreateSwapchainKHR)                                                                      \
    X(vkDestroyBuffer)                                                                           \
    X(vkDestroyBufferView)                                                                       \
    X(vkDestroyCommandPool)                                                                      \
    X(vkDestroyDescriptorPool)                                                                   \
    X(vkDestroyDescriptorSetLayout)                                                              \
    X(vkDestroyDescriptorUpdateTemplate)                                                         \
    X(vkDestroyEvent)                                                                            \
    X(vkDestroyFence)                                                                            \
    X(vkDestroyFramebuffer)                                                                      \
    X(vkDestroyImage)                                                                            \
    X(vkDestroyImageView)                                                                        \
    X(vkDestroyPipeline)                                                                         \
    X(vkDestroyPipelineCache)                                                                    \
    X(vkDestroyPipelineLayout)                                                                   \
    X(vkDestroyQueryPool)                                                                        \
    X(vkDestroyRenderPass)                                                                       \
    X(vkDestroySampler)                                                                          \
    X(vkDestroySemaphore)                                                                        \
    X(vkDestroyShaderModule)                                                                     \
    X(vkDestroySwapchainKHR)                                                                     \
    X(vkDeviceWaitIdle)                                                                          \
    X(vkEndCommandBuffer)                                                                        \
    X(vkFreeCommandBuffers)                                                                      \
    X(vkFreeDescriptorSets)                                                                      \
    X(vkFlushMappedMemoryRanges)                                                                 \
    X(vkFreeMemory)                                                                              \
    X(vkGetBufferMemoryRequirements)                                                             \
    X(vkGetBufferMemoryRequirements2)                                                            \
    X(vkGetDeviceQueue)                                                                          \
    X(vkGetEventStatus)                                                                          \
    X(vkGetFenceStatus)                                                                          \
    X(vkGetImageMemoryRequirements)                                                              \
    X(vkGetPipelineCacheData)                                                                    \
    X(vkGetMemoryFdKHR)                                                                          \
    X(vkGetPipelineExecutablePropertiesKHR)                                                      \
    X(vkGetPipelineExecutableStatisticsKHR)                                                      \
    X(vkGetQueryPoolResults)                                                                     \
    X(vkGetSemaphoreCounterValue)                                                                \
    X(vkInvalidateMappedMemoryRanges)                                                            \
    X(vkMapMemory)                                                                               \
    X(vkQueueSubmit)                                                                             \
    X(vkQueueSubmit2)                                                                            \
    X(vkResetFences)                                                                             \
    X(vkResetQueryPool)                                                                          \
    X(vkSetDebugUtilsObjectNameEXT)                                                              \
    X(vkSetDebugUtilsObjectTagEXT)                                                               \
    X(vkUnmapMemory)                                                                             \
    X(vkUpdateDescriptorSetWithTemplate)                                                         \
    X(vkUpdateDescriptorSets)                                                                    \
    X(vkWaitForFences)                                                                           \
    X(vkWaitSemaphores)

// The command-recording entry points of the device table (vkCmd*), in
// table order.
#define ZUNT_VK_DEVICE_COMMAND_FUNCTIONS(X)                                                      \
    X(vkCmdBeginConditionalRenderingEXT)                                                         \
    X(vkCmdBeginDebugUtilsLabelEXT)                                                              \
    X(vkCmdBeginQuery)                                                                           \
    X(vkCmdBeginRenderPass)                                                                      \
    X(vkCmdBeginTransformFeedbackEXT)                                                            \
    X(vkCmdBindDescriptorSets)                                                                   \
    X(vkCmdBindIndexBuffer)                                                                      \
    X(vkCmdBindPipeline)                                                                         \
    X(vkCmdBindTransformFeedbackBuffersEXT)                                                      \
    X(vkCmdBindVertexBuffers)                                                                    \
    X(vkCmdBindVertexBuffers2EXT)                                                                \
    X(vkCmdBlitImage)                                                                            \
    X(vkCmdClearAttachments)                                                                     \
    X(vkCmdClearColorImage)                                                                      \
    X(vkCmdCopyBuffer)                                                                           \
    X(vkCmdCopyBufferToImage)                                                                    \
    X(vkCmdCopyImage)                                                                            \
    X(vkCmdCopyImageToBuffer)                                                                    \
    X(vkCmdCopyQueryPoolResults)                                                                 \
    X(vkCmdDispatch)                                                                             \
    X(vkCmdDispatchIndirect)                                                                     \
    X(vkCmdDraw)                                                                                 \
    X(vkCmdDrawIndexed)                                                                          \
    X(vkCmdDrawIndirect)                                                                         \
    X(vkCmdDrawIndexedIndirect)                                                                  \
    X(vkCmdDrawIndirectCount)                                                                    \
    X(vkCmdDrawIndexedIndirectCount)                                                             \
    X(vkCmdDrawIndirectByteCountEXT)                                                             \
    X(vkCmdEndConditionalRenderingEXT)                                                           \
    X(vkCmdEndDebugUtilsLabelEXT)                                                                \
    X(vkCmdEndQuery)                                                                             \
    X(vkCmdEndRenderPass)                                                                        \
    X(vkCmdEndTransformFeedbackEXT)                                                              \
    X(vkCmdFillBuffer)                                                                           \
    X(vkCmdPipelineBarrier)                                                                      \
    X(vkCmdPipelineBarrier2)                                                                     \
    X(vkCmdPushConstants)                                                                        \
    X(vkCmdPushDescriptorSetWithTemplateKHR)                                                     \
    X(vkCmdResetQueryPool)                                                                       \
    X(vkCmdResolveImage)                                                                         \
    X(vkCmdSetBlendConstants)                                                                    \
    X(vkCmdSetCullModeEXT)                                                                       \
    X(vkCmdSetDepthBias)                                                                         \
    X(vkCmdSetDepthBias2EXT)                                                                     \
    X(vkCmdSetDepthBounds)                                                                       \
    X(vkCmdSetDepthBoundsTestEnableEXT)                                                          \
    X(vkCmdSetDepthCompareOpEXT)                                                                 \
    X(vkCmdSetDepthTestEnableEXT)                                                                \
    X(vkCmdSetDepthWriteEnableEXT)                                                               \
    X(vkCmdSetPrimitiveRestartEnableEXT)                                                         \
    X(vkCmdSetRasterizerDiscardEnableEXT)                                                        \
    X(vkCmdSetAlphaToCoverageEnableEXT)                                                          \
    X(vkCmdSetAlphaToOneEnableEXT)                                                               \
    X(vkCmdSetConservativeRasterizationModeEXT)                                                  \
    X(vkCmdSetLineRasterizationModeEXT)                                                          \
    X(vkCmdSetLineStippleEnableEXT)                                                              \
    X(vkCmdSetLineStippleEXT)                                                                    \
    X(vkCmdSetDepthBiasEnableEXT)                                                                \
    X(vkCmdSetLogicOpEnableEXT)                                                                  \
    X(vkCmdSetDepthClampEnableEXT)                                                               \
    X(vkCmdSetEvent)                                                                             \
    X(vkCmdSetFrontFaceEXT)                                                                      \
    X(vkCmdSetPatchControlPointsEXT)                                                             \
    X(vkCmdSetLogicOpEXT)                                                                        \
    X(vkCmdSetLineWidth)                                                                         \
    X(vkCmdSetPrimitiveTopologyEXT)                                                              \
    X(vkCmdSetScissor)                                                                           \
    X(vkCmdSetStencilCompareMask)                                                                \
    X(vkCmdSetStencilOpEXT)                                                                      \
    X(vkCmdSetStencilReference)                                                                  \
    X(vkCmdSetStencilTestEnableEXT)                                                              \
    X(vkCmdSetStencilWriteMask)                                                                  \
    X(vkCmdSetVertexInputEXT)                                                                    \
    X(vkCmdSetViewport)                                                                          \
    X(vkCmdSetColorWriteMaskEXT)                                                                 \
    X(vkCmdSetColorWriteEnableEXT)                                                               \
    X(vkCmdSetColorBlendEnableEXT)                                                               \
    X(vkCmdSetColorBlendEquationEXT)                                                             \
    X(vkCmdWaitEvents)
